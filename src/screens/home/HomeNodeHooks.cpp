#include "screens/home/HomeNodeHooks.h"

#include "data/ControllerRegistry.h"
#include "engine/NodeService.h"

namespace kivo {
namespace {

// Plain functions: their arguments live in the coroutine's own frame, not in a lambda that the
// controller's hooks may drop while a call still waits.
QCoro::Task<std::optional<int>> findFastestInGroupOf(QPointer<NodeService> nodes, QString group) {
    if (!nodes) co_return std::nullopt;
    co_return co_await nodes->findFastestInGroup(std::move(group));
}
QCoro::Task<> loadPingMapsOf(QPointer<NodeService> nodes) {
    if (nodes) co_await nodes->loadPingMaps();
}

QPointer<NodeService> nodeService() {
    return registry().find<NodeService>();
}

} // namespace

HomeHooks withNodeOperations(HomeHooks hooks) {
    hooks.findFastestInGroup = [](QString group) {
        return findFastestInGroupOf(nodeService(), std::move(group));
    };
    hooks.loadPingMaps = [] { return loadPingMapsOf(nodeService()); };
    return hooks;
}

} // namespace kivo
