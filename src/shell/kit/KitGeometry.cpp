#include "shell/kit/KitGeometry.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace kivo {
namespace kit {

qreal barFraction(qreal value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, qreal(0), qreal(1));
}

QList<Dash> lineDashes(qreal length, qreal dash, qreal gap) {
    QList<Dash> out;
    const qreal period = dash + gap;
    if (!(period > 0)) return out;
    const qreal n = length / period;
    if (std::isnan(n) || n < 2) return out;
    const int count = int(std::floor(n));
    for (int i = 0; i < count; ++i)
        out.append({i * period, i * period + dash});
    return out;
}

QPainterPath dashPath(const QPainterPath& path, qreal dash, qreal gap) {
    QPainterPath out;
    if (!(dash > 0) || !(dash + gap > 0)) return out;
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        // Lengths along the contour, one per corner.
        QList<qreal> at{0};
        for (int i = 1; i < contour.size(); ++i)
            at.append(at.last() + QLineF(contour[i - 1], contour[i]).length());
        const qreal total = at.last();
        auto pointAt = [&](qreal d) {
            const auto it = std::upper_bound(at.begin(), at.end(), d);
            const int i = std::clamp(int(it - at.begin()), 1, int(contour.size()) - 1);
            const qreal seg = at[i] - at[i - 1];
            const qreal f = seg > 0 ? (d - at[i - 1]) / seg : 0;
            return contour[i - 1] + (contour[i] - contour[i - 1]) * f;
        };
        for (qreal d = 0; d < total; d += dash + gap) {
            const qreal end = std::min(d + dash, total);
            out.moveTo(pointAt(d));
            // Follow the contour through any corner inside the dash.
            for (int i = 1; i < at.size(); ++i) {
                if (at[i] > d && at[i] < end) out.lineTo(contour[i]);
            }
            out.lineTo(pointAt(end));
        }
    }
    return out;
}

RippleDisc rippleDisc(qreal width, qreal v) {
    const qreal half = width / 2;
    return {std::sqrt(half * half * v / 4), std::clamp(1 - v / 4, qreal(0), qreal(1))};
}

QList<RippleDisc> rippleDiscs(qreal width, qreal t) {
    QList<RippleDisc> out;
    for (int k = 0; k < 6; ++k)
        out.append(rippleDisc(width, k + t));
    return out;
}

qreal rippleScale(qreal t) {
    return 0.9 + 0.1 * std::sin(M_PI * t);
}

QList<QRectF> skeletonBlocks(qreal screenWidth, qreal areaWidth, qreal areaHeight) {
    constexpr qreal pad = 24, gap = 16;
    const qreal inner = std::max(qreal(0), areaWidth - 2 * pad);
    QList<QRectF> out;
    qreal y = pad;
    out.append({pad, y, screenWidth * 0.5, screenWidth * 0.5});
    y += screenWidth * 0.5 + gap;
    out.append({pad, y, inner, 90});
    y += 90 + gap;
    out.append({pad, y, inner, 80});
    y += 80 + gap;
    out.append({pad, y, inner, std::max(qreal(0), areaHeight - pad - 80 - y)});
    return out;
}

} // namespace kit

DashedOutlinePainter::DashedOutlinePainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QVariantList DashedOutlinePainter::lineSegments() const {
    QVariantList out;
    const bool horizontal = width() > height();
    for (const auto& d : kit::lineDashes(horizontal ? width() : height(), dash_, gap_))
        out.append(QVariant(QVariantList{d.start, d.end}));
    return out;
}

void DashedOutlinePainter::paint(QPainter* painter) {
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal inset = stroke_ / 2; // the whole stroke inside the area, so a clip never halves it
    if (rect_) {
        QPainterPath outline;
        outline.addRect(QRectF(inset, inset, width() - stroke_, height() - stroke_));
        painter->drawPath(kit::dashPath(outline, dash_, gap_));
        return;
    }
    const bool horizontal = width() > height();
    for (const auto& d : kit::lineDashes(horizontal ? width() : height(), dash_, gap_)) {
        if (horizontal)
            painter->drawLine(QPointF(d.start, inset), QPointF(d.end, inset));
        else
            painter->drawLine(QPointF(inset, d.start), QPointF(inset, d.end));
    }
}

RipplePainter::RipplePainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RipplePainter::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void RipplePainter::setT(qreal t) {
    if (qFuzzyCompare(t, t_)) return;
    t_ = t;
    emit changed();
    update();
}

QVariantList RipplePainter::discs() const {
    QVariantList out;
    for (const auto& d : kit::rippleDiscs(width(), t_))
        out.append(QVariantMap{{QStringLiteral("radius"), d.radius}, {QStringLiteral("opacity"), d.opacity}});
    return out;
}

void RipplePainter::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QPointF centre(width() / 2, height() / 2);
    for (const auto& d : kit::rippleDiscs(width(), t_)) {
        if (d.opacity <= 0 || d.radius <= 0) continue;
        QColor c = color_;
        c.setAlphaF(float(c.alphaF() * d.opacity));
        painter->setBrush(c);
        painter->drawEllipse(centre, d.radius, d.radius);
    }
}

GradientDisc::GradientDisc(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientDisc::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void GradientDisc::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const qreal r = std::min(width(), height()) / 2;
    QRadialGradient g(centre, r);
    QColor edge = color_;
    edge.setAlpha(0);
    g.setColorAt(0, color_);
    g.setColorAt(1, edge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(g);
    painter->drawEllipse(centre, r, r);
}

BoxShadow::BoxShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void BoxShadow::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
    update();
}

void BoxShadow::setCornerRadius(qreal r) {
    if (qFuzzyCompare(r, corner_)) return;
    corner_ = r;
    emit changed();
    update();
}

void BoxShadow::setBlurRadius(qreal r) {
    if (qFuzzyCompare(r, blur_)) return;
    blur_ = r;
    emit changed();
    update();
}

qreal BoxShadow::extent() const {
    if (blur_ <= 0) return 0;
    const qreal sigma = 0.57735 * blur_ + 0.5;
    return std::ceil(3 * sigma);
}

namespace {
// One box-blur pass over the alpha channel, horizontally or vertically.
void boxBlurAlpha(QImage& img, int radius, bool horizontal) {
    if (radius < 1) return;
    const int w = img.width(), h = img.height();
    const int outer = horizontal ? h : w, inner = horizontal ? w : h;
    QList<int> line(inner);
    for (int o = 0; o < outer; ++o) {
        auto px = [&](int i) -> uchar* {
            const int x = horizontal ? i : o, y = horizontal ? o : i;
            return img.scanLine(y) + x * 4 + 3; // alpha of ARGB32 (little-endian)
        };
        for (int i = 0; i < inner; ++i)
            line[i] = *px(i);
        int sum = 0;
        const int span = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i)
            sum += line[std::clamp(i, 0, inner - 1)];
        for (int i = 0; i < inner; ++i) {
            *px(i) = uchar(sum / span);
            sum +=
                line[std::clamp(i + radius + 1, 0, inner - 1)] - line[std::clamp(i - radius, 0, inner - 1)];
        }
    }
}
} // namespace

void BoxShadow::paint(QPainter* painter) {
    const int w = int(std::ceil(width())), h = int(std::ceil(height()));
    if (w <= 0 || h <= 0 || color_.alpha() == 0) return;
    const qreal e = extent();
    QImage mask(w, h, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(e, e, width() - 2 * e, height() - 2 * e), corner_, corner_);
    }
    if (blur_ > 0) {
        // Three box blurs of radius ~ sigma approximate the Gaussian of the toolkit's shadows.
        const qreal sigma = 0.57735 * blur_ + 0.5;
        const int r = std::max(1, int(std::round(sigma * 0.94)));
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(mask, r, true);
            boxBlurAlpha(mask, r, false);
        }
    }
    // Colour the mask: the shadow colour at the mask's alpha.
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(0, 0, mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color_);
    }
    painter->drawImage(0, 0, shadow);
}

} // namespace kivo
