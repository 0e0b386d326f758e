#pragma once

#include "screens/home/HomeController.h"

namespace kivo {

// The home controller's and the connection's way to the node operations: the hooks left empty
// are filled with the registered NodeService's loadNodes, checkNodeMaintenance, findFastestInGroup
// and loadPingMaps (found when called; without it they answer as their empty hooks do).
HomeHooks withNodeOperations(HomeHooks hooks);

} // namespace kivo
