#include "data/CouponCode.h"

#include <QRegularExpression>

namespace kivo {

std::optional<QString> validateCouponCode(const QString& text) {
    // Anchored as a whole: "$" alone would also match before a final line break ("ABC\n").
    static const QRegularExpression letterDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9]*")));
    if (text.isEmpty() || letterDigits.match(text).hasMatch()) return std::nullopt;
    return QStringLiteral("please_enter_valid_coupon");
}

} // namespace kivo
