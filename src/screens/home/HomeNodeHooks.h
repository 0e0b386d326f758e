#pragma once

#include "screens/home/HomeController.h"

namespace kivo {

// The home controller's and the connection's way to the node operations: the hooks left empty
// are filled with the registered NodeService's loadNodes, checkNodeMaintenance, findFastestInGroup
// and loadPingMaps (found when called; without it they answer as their empty hooks do), the
// connection's optimization flag with the registered NodeOptimizer's, and its nodes-page hooks with
// the nodes page controller's openPanel and rebuild.
HomeHooks withNodeOperations(HomeHooks hooks);

} // namespace kivo
