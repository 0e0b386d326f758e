/*
 * Implements MyShadow's text form and Kit's QML helpers. Most helpers forward to the kit::
 * geometry functions, so QML and the tests share one arithmetic. initCardShadow sets every
 * property of a shadow, so a reused object loses its earlier values.
 */
#include "shell/kit/MyShadow.h"

#include "shell/kit/KitGeometry.h"

#include <QMetaEnum>

namespace kivo {
namespace {
// For example, 3 gives "3.0" and 0.375 stays "0.375", while 1e+20 keeps its exponent form.
QString number(qreal v) {
    // Reals keep their decimal point, as the record's text form shows them ("3.0").
    QString s = QString::number(v, 'g', 15);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}
} // namespace

QString MyShadow::toString() const {
    QString position = QString::fromLatin1(QMetaEnum::fromType<MyShadowPosition>().valueToKey(position_));
    // For Bottom, valueToKey gives "Bottom", which becomes "bottom". An unknown value gives null,
    // which is why emptiness is checked first.
    if (!position.isEmpty()) position[0] = position[0].toLower();
    // An unset QVariant is invalid, so the card preset's colour prints as null; otherwise the ARGB
    // value is padded to 8 hex digits.
    const QString color =
        color_.isValid() && !color_.isNull()
            ? QStringLiteral("Color(0x%1)").arg(color_.value<QColor>().rgba(), 8, 16, QLatin1Char('0'))
            : QStringLiteral("null");
    // Offsets always show one decimal: (0, 3) gives Offset(0.0, 3.0).
    return QStringLiteral(
               "MyShadow{alpha: %1, elevation: %2, spreadRadius: %3, blurRadius: %4, offset: Offset(%5, %6), "
               "position: MyShadowPosition.%7, color: %8, darkShadow: %9}")
        .arg(alpha_)
        .arg(number(elevation_), number(spread_), number(blur_), QString::number(offset_.x(), 'f', 1),
             QString::number(offset_.y(), 'f', 1), position, color,
             dark_ ? QStringLiteral("true") : QStringLiteral("false"));
}

void initCardShadow(MyShadow& s) {
    s.setAlpha(25);
    s.setElevation(3);
    s.setSpreadRadius(0.375);
    s.setBlurRadius(6);
    s.setOffset(QPointF(0, 3));
    s.setPosition(MyShadowPosition::Bottom);
    s.setColor(QVariant());
    s.setDarkShadow(false);
}

void Kit::initCardShadow(MyShadow* shadow) const {
    // A null shadow is ignored.
    if (shadow) kivo::initCardShadow(*shadow);
}

QColor Kit::withAlpha(const QColor& color, int alpha) const {
    QColor c = color;
    // 300 becomes 255 and -5 becomes 0.
    c.setAlpha(qBound(0, alpha, 255));
    return c;
}

qreal Kit::barWidth(qreal width, qreal value) const {
    return kit::barWidth(width, value);
}

QVariantList Kit::skeletonBlocks(qreal screenWidth, qreal areaWidth, qreal areaHeight) const {
    QVariantList out;
    for (const QRectF& r : kit::skeletonBlocks(screenWidth, areaWidth, areaHeight))
        out.append(r);
    return out;
}

qreal Kit::rippleScale(qreal t) const {
    return kit::rippleScale(t);
}

} // namespace kivo
