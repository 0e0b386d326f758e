/*
 * Maps a node's recorded latency to the chip's visibility, colour, text and icon.
 */
#include "screens/LatencyChip.h"

#include "base/ShellServices.h"

namespace kivo {

LatencyChip latencyChip(std::optional<int> latencyMs) {
    if (!latencyMs) return {};
    const int ms = *latencyMs;
    // Strictly above 1000, so exactly 1000 ms still shows orange "1000ms".
    if (ms > 1000) return {true, QColor::fromRgba(kLatencyDown), translate(QStringLiteral("under_maintenance")), false};
    const QRgb color = ms <= 200 ? kLatencyGood : ms <= 400 ? kLatencyFair : kLatencySlow;
    return {true, QColor::fromRgba(color), QString::number(ms) + QStringLiteral("ms"), true};
}

} // namespace kivo
