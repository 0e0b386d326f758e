#pragma once

#include <QtGlobal>
#include <optional>

namespace kivo {

// Tests: Clock::steadyMs() stands still at this value (none: it runs again), so a measurement can be
// given its interval lengths exactly.
void setFixedSteadyMs(std::optional<qint64> ms);

} // namespace kivo
