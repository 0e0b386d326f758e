#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The coupon fields' rule (the traffic-reset sheet and the plans tab): empty passes; otherwise the
// whole text must be ASCII letters and digits. The error's translation key, or none when it passes.
std::optional<QString> validateCouponCode(const QString& text);

} // namespace kivo
