/*
 * Sorts each node group by measured latency and keeps an unsorted copy in ServerController so the
 * order can be restored. Either way, the selected node is found again by its name, because
 * reordering moves its index.
 */
#include "screens/nodes/NodeSort.h"

#include "data/PreferenceStore.h"

#include <algorithm>
#include <vector>

namespace kivo {
namespace {

// Out-of-range indexes, including -1 for no selection, give null rather than a reference.
const QStringList* groupAt(const NodeGroupMap& groups, int index) {
    if (index < 0 || index >= int(groups.size())) return nullptr;
    return &groups[std::size_t(index)].second;
}

// The position of `name` in the selected group, or 0.
void selectByName(const ServerController& servers, AppController& app, const QString& name) {
    const QStringList* nodes = groupAt(servers.groups(), app.selectedGroupIndex());
    // indexOf gives -1 for a missing name, and qMax turns that into the group's first node.
    app.setSelectedNodeIndex(nodes ? qMax(0, int(nodes->indexOf(name))) : 0);
}

} // namespace

NodeGroupMap copyGroupNodeMap(const NodeGroupMap& groups) {
    NodeGroupMap copy;
    copy.reserve(groups.size());
    for (const auto& [key, nodes] : groups)
        copy.emplace_back(key, QStringList(nodes));
    return copy;
}

int compareByNodeLatency(const QHash<QString, int>& pings, const QString& a, const QString& b) {
    const auto ia = pings.constFind(a);
    const auto ib = pings.constFind(b);
    if (ia == pings.constEnd() || ib == pings.constEnd()) return 0;
    return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
}

QStringList sortByLatency(const QStringList& nodes, const QHash<QString, int>& pings) {
    std::vector<qsizetype> places;
    QStringList measured;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (!pings.contains(nodes[i])) continue;
        places.push_back(i);
        measured << nodes[i];
    }
    // stable_sort keeps ties in list order. For [x 80, y 20, z 80] the places are 0, 1, 2, the
    // sorted nodes are y, x, z, and the result is [y, x, z].
    std::stable_sort(measured.begin(), measured.end(), [&](const QString& a, const QString& b) {
        return compareByNodeLatency(pings, a, b) < 0;
    });
    QStringList sorted = nodes;
    for (std::size_t k = 0; k < places.size(); ++k)
        sorted[places[k]] = measured[qsizetype(k)];
    return sorted;
}

void sortGroupsAndRestoreSelection(ServerController& servers, AppController& app) {
    // Stored before sorting, so restoreUnsortedOrder has the pre-sort order to put back.
    servers.setGroupsCopy(copyGroupNodeMap(servers.groups()));
    NodeGroupMap groups = copyGroupNodeMap(servers.groups());
    for (auto& [key, nodes] : groups)
        nodes = sortByLatency(nodes, servers.nodePings());
    servers.setGroups(std::move(groups));
    if (const auto name = prefString(pref::SELECT_SERVER_NAME)) selectByName(servers, app, *name);
}

void restoreUnsortedOrder(ServerController& servers, AppController& app) {
    const QStringList* nodes = groupAt(servers.groups(), app.selectedGroupIndex());
    const int index = app.selectedNodeIndex();
    // Read before the groups are replaced, because the index refers to the current, sorted order.
    const QString name = nodes && index >= 0 && index < nodes->size() ? (*nodes)[index] : QString();
    if (servers.groupsCopy().empty()) return;
    servers.setGroups(copyGroupNodeMap(servers.groupsCopy()));
    if (!name.isEmpty()) selectByName(servers, app, name);
}

} // namespace kivo
