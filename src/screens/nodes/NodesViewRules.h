#pragma once

#include "base/Json.h"
#include "data/RecordControllers.h"
#include "data/Records.h"
#include "engine/GroupFlags.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// What the nodes tab shows, decided here and bound by its QML: the group colour, the panel
// header's lines and badge, the optimization button's texts, the speed line of an optimized node
// and the flag image. The texts that need a translation take the translated words as arguments,
// so the rules stay plain functions.

// A group's colour from its average latency: green when there is none or it is at most 200 ms,
// olive up to 400 ms, orange above. A group has no maintenance state.
inline constexpr QRgb kGroupGood = 0xFF008000;
inline constexpr QRgb kGroupFair = 0xFF999900;
inline constexpr QRgb kGroupSlow = 0xFFFF8C00;
QColor groupAverageColor(std::optional<int> averageMs);

// The flag image of a group inside the country-flag set: "icons/flags/png/hk.png" for "HK".
QString groupFlagPath(const QString& groupKey);

// A node is an optimized clone when its name holds the translated "optimized_node".
bool isOptimizedNode(const QString& name, const QString& optimizedWord);
bool hasOptimizedNode(const QStringList& nodes, const QString& optimizedWord);

// The badge beside a group's title: "optimizing" while its optimization runs, else
// "has_optimized_node" when the group holds an optimized node; none before the flags exist.
enum class GroupBadge { None = 0, Optimizing = 1, HasOptimizedNode = 2 };
GroupBadge groupBadge(const GroupFlags& optimizingGroups, int groupIndex, bool groupHasOptimizedNode);

// "香港(3)": the translated key and the number of nodes.
QString groupTitle(const QString& translatedKey, int nodeCount);

// The selected node's name in group `groupIndex`: only when that group is the selected one and
// both indexes are inside the groups; none otherwise.
std::optional<QString> selectedNodeName(const NodeGroupMap& groups, int selectedGroup, int selectedNode,
                                        int groupIndex);

// "45ms", or empty without an average.
QString averageText(std::optional<int> averageMs);
// "3/10": the nodes tested so far of the group's length.
QString progressText(int tested, int groupLength);

// The optimization button of one group panel.
struct OptimizationView {
    bool groupOptimizing = false; // optimizingGroups[i]
    bool optimizing = false;
    bool cancelRequested = false;
    bool speedTestRunning = false;
    QString statusText;
    int candidateDone = 0;
    int candidateTotal = 0;
    double baselineMBps = 0;
    int countdown = 60;
};
struct OptimizationWords {
    QString nodeOptimization; // "node_optimization"
    QString canceling;        // "canceling"
    QString nodeSelecting;    // "node_selecting"
};
// The status text: "node_optimization" while this group is not optimized; "canceling" after a
// cancel; while picking, the progress and the baseline in Mbit/s ("…(3/10) - 40.00Mbps"); else
// the flow's own status text.
QString optimizationStatus(const OptimizationView& view, const OptimizationWords& words);
// "(42)" while this group's baseline speed test runs, else empty.
QString optimizationCountdown(const OptimizationView& view);
// "click_to_cancel" is shown under the button while this group's optimization runs.
bool optimizationCancelHint(const OptimizationView& view);

// The speed line under an optimized node's title.
struct SpeedLineWords {
    QString optimizedNode; // "optimized_node"
    QString nodeSpeed;     // "node_speed"
    QString basicSpeed;    // "basic_speed"
    QString lastUpdate;    // "last_update"
};
// The baseline a speed line shows: the record's basic_speed, "--" without one; when the baseline
// is below the node's speed (as numbers), the speed × 1.1 with two decimals instead.
QString shownBaseline(const Json& record);
// Shown only when the node's server record has no tags (or there is none), the node has no
// latency, its name marks an optimized node and the group's record holds speed_Mbps; empty
// otherwise. `record` is the group's entry of the optimization records.
QString nodeSpeedLine(const QString& name, const std::optional<ServerInfo>& server, bool hasLatency,
                      const Json& record, const SpeedLineWords& words);

} // namespace kivo
