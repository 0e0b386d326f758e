#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace kivo {

// The latency chip of a node, the one rule of the home tab's node card and the nodes tab's rows:
// no latency recorded, no chip; up to 200 ms green, up to 400 ms yellow, up to 1000 ms orange, each
// with the value and "ms" after the signal icon; above 1000 ms (99999, unreachable, included) grey
// "under_maintenance" without the icon.
struct LatencyChip {
    bool shown = false;
    QColor color;
    QString text;
    bool signalIcon = false;

    bool operator==(const LatencyChip&) const = default;
};

inline constexpr QRgb kLatencyGood = 0xFF008000;
inline constexpr QRgb kLatencyFair = 0xFFCCCC00;
inline constexpr QRgb kLatencySlow = 0xFFFF8C00;
inline constexpr QRgb kLatencyDown = 0xFF9E9E9E;

LatencyChip latencyChip(std::optional<int> latencyMs);

} // namespace kivo
