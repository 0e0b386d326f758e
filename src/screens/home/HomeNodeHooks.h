#pragma once

#include "screens/home/HomeController.h"

namespace kivo {

// The home controller's way to the node operations, for the composition root: the registered
// NodeService's findFastestInGroup and loadPingMaps (found when called; without it they answer as
// their empty hooks do).
HomeHooks withNodeOperations(HomeHooks hooks);

} // namespace kivo
