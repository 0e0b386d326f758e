/*
 * Stateless display rules for the nodes tab. They map latency averages to colors and texts, build
 * group titles and progress counters, choose a group's badge, find the selected node's name, and
 * phrase the optimizer's status, countdown and cancel hint. They also build a node's speed line
 * from the optimizer's JSON record. The proxies supply the translated words, so these functions
 * never translate anything themselves.
 */
#include "screens/nodes/NodesViewRules.h"

#include <algorithm>

namespace kivo {
namespace {

// A record's value as text: texts as they are, numbers with two decimals; none for anything else.
std::optional<QString> recordText(const Json& record, const char* key) {
    // For example, a number 12.5 becomes "12.50"; booleans, arrays, null and missing keys give
    // none.
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number()) return QString::number(it->get<double>(), 'f', 2);
    return std::nullopt;
}

std::optional<double> asNumber(const QString& text) {
    bool ok = false;
    // Surrounding spaces are ignored; text that is not a number, such as "--", gives none.
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

QColor groupAverageColor(std::optional<int> averageMs) {
    // A missing average counts as good. The bounds are inclusive: 200 is good, 250 is fair, 401 is
    // slow.
    if (!averageMs || *averageMs <= 200) return QColor::fromRgba(kGroupGood);
    if (*averageMs <= 400) return QColor::fromRgba(kGroupFair);
    return QColor::fromRgba(kGroupSlow);
}

QString groupFlagPath(const QString& groupKey) {
    // For example, "US" maps to "icons/flags/png/us.png" under the assets directory.
    return QStringLiteral("icons/flags/png/") + groupKey.toLower() + QStringLiteral(".png");
}

bool isOptimizedNode(const QString& name, const QString& optimizedWord) {
    // An empty word would match every name through contains(), so it matches none instead.
    return !optimizedWord.isEmpty() && name.contains(optimizedWord);
}

bool hasOptimizedNode(const QStringList& nodes, const QString& optimizedWord) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const QString& n) { return isOptimizedNode(n, optimizedWord); });
}

GroupBadge groupBadge(const GroupFlags& optimizingGroups, int groupIndex, bool groupHasOptimizedNode) {
    // With no optimization flags at all, no group gets a badge, even one that holds an optimized
    // node.
    if (optimizingGroups.isEmpty()) return GroupBadge::None;
    if (optimizingGroups.at(groupIndex)) return GroupBadge::Optimizing;
    return groupHasOptimizedNode ? GroupBadge::HasOptimizedNode : GroupBadge::None;
}

QString groupTitle(const QString& translatedKey, int nodeCount) {
    return translatedKey + QLatin1Char('(') + QString::number(nodeCount) + QLatin1Char(')');
}

std::optional<QString> selectedNodeName(const NodeGroupMap& groups, int selectedGroup, int selectedNode,
                                        int groupIndex) {
    // Only the selected group's row can get a name, and both indexes must be in range.
    if (groups.empty() || selectedGroup != groupIndex) return std::nullopt;
    if (selectedGroup < 0 || selectedGroup >= int(groups.size())) return std::nullopt;
    const QStringList& nodes = groups[std::size_t(selectedGroup)].second;
    if (selectedNode < 0 || selectedNode >= nodes.size()) return std::nullopt;
    return nodes[selectedNode];
}

QString averageText(std::optional<int> averageMs) {
    return averageMs ? QString::number(*averageMs) + QStringLiteral("ms") : QString();
}

QString progressText(int tested, int groupLength) {
    return QString::number(tested) + QLatin1Char('/') + QString::number(groupLength);
}

QString optimizationStatus(const OptimizationView& view, const OptimizationWords& words) {
    if (!view.groupOptimizing) return words.nodeOptimization;
    if (view.cancelRequested) return words.canceling;
    // While candidates are selected, the line adds counts and the baseline times 8: 3 of 10 done
    // at 2.5 MB/s gives "(3/10) - 20.00Mbps".
    if (view.statusText == words.nodeSelecting)
        return view.statusText + QLatin1Char('(') + QString::number(view.candidateDone) + QLatin1Char('/') +
               QString::number(view.candidateTotal) + QStringLiteral(") - ") +
               QString::number(view.baselineMBps * 8, 'f', 2) + QStringLiteral("Mbps");
    return view.statusText;
}

QString optimizationCountdown(const OptimizationView& view) {
    if (!view.groupOptimizing || !view.speedTestRunning) return {};
    // For example, a countdown of 7 shows "(7)"; it is empty unless this group is optimizing and a
    // speed test runs.
    return QLatin1Char('(') + QString::number(view.countdown) + QLatin1Char(')');
}

bool optimizationCancelHint(const OptimizationView& view) {
    return view.groupOptimizing && view.optimizing;
}

QString shownBaseline(const Json& record) {
    const auto basic = recordText(record, "basic_speed");
    if (!basic) return QStringLiteral("--");
    const auto speed = recordText(record, "speed_Mbps");
    const auto basicValue = asNumber(*basic);
    const auto speedValue = speed ? asNumber(*speed) : std::nullopt;
    // When the stored basic speed is below the node speed, 110% of the node speed is shown
    // instead: a basic speed of 40 and a speed of 50 give "55.00". Text that is not a number keeps
    // the basic text.
    if (basicValue && speedValue && *basicValue < *speedValue)
        return QString::number(*speedValue * 1.1, 'f', 2);
    return *basic;
}

QString nodeSpeedLine(const QString& name, const std::optional<ServerInfo>& server, bool hasLatency,
                      const Json& record, const SpeedLineWords& words) {
    // Tagged servers and nodes with a measured latency never get a line, and only nodes whose
    // names contain the optimized word can get one.
    if (server && !server->tags.isEmpty()) return {};
    if (hasLatency || !isOptimizedNode(name, words.optimizedNode)) return {};
    const auto speed = recordText(record, "speed_Mbps");
    if (!speed) return {};
    // A record without a time leaves nothing after the last-update label.
    const QString time = recordText(record, "time").value_or(QString());
    return words.nodeSpeed + QLatin1Char(' ') + *speed + QStringLiteral(" Mbps | ") + words.basicSpeed +
           QLatin1Char(' ') + shownBaseline(record) + QStringLiteral(" Mbps\n") + words.lastUpdate +
           QLatin1Char(' ') + time;
}

} // namespace kivo
