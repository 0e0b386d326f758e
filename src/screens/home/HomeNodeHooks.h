#pragma once

#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"

namespace kivo {

// The home controller's and the connection's way to the node operations, for the composition root:
// the registered NodeService's loadNodes, checkNodeMaintenance, findFastestInGroup and loadPingMaps
// (found when called; without it they answer as their empty hooks do), the connection's
// optimization flag of the registered NodeOptimizer, and its nodes-page hooks: the nodes page
// controller's openPanel (the page made with `nodesPage` over `flags()`, the app-wide flags, when
// it was not built yet) and rebuild.
HomeHooks withNodeOperations(HomeHooks hooks, const NodesPageHooks& nodesPage = {},
                             std::function<HomeFlags*()> flags = {});

} // namespace kivo
