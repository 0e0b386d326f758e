#pragma once

#include "data/AppController.h"
#include "data/RecordControllers.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kivo {

// The nodes tab's sort by latency and its way back.

// A copy of the groups with a copy of every list (the map is a value; the name says what it is for).
NodeGroupMap copyGroupNodeMap(const NodeGroupMap& groups);

// Negative, 0 or positive by the two nodes' latencies; 0 when either has none. Not a strict weak
// ordering over nodes without a latency, so it never sorts a list by itself: sortByLatency does.
int compareByNodeLatency(const QHash<QString, int>& pings, const QString& a, const QString& b);

// The nodes that have a latency, sorted ascending (ties keep their order), back into the slots
// those nodes held; a node without one keeps its slot. [a 300, b —, c 50] → [c, b, a].
QStringList sortByLatency(const QStringList& nodes, const QHash<QString, int>& pings);

// Keeps the unsorted groups in ServerController.groupsCopy, sorts every group and selects the
// stored SELECT_SERVER_NAME in the selected group again (its first node when it is not there).
void sortGroupsAndRestoreSelection(ServerController& servers, AppController& app);
// Puts the groups kept by the sort back and selects the node that was selected by its name again
// (the group's first node when it is not there). Without kept groups (a regrouping since the sort
// has already replaced them) the groups stay as they are.
void restoreUnsortedOrder(ServerController& servers, AppController& app);

} // namespace kivo
