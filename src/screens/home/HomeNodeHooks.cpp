#include "screens/home/HomeNodeHooks.h"

#include "data/ControllerRegistry.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/nodes/NodesPageController.h"

namespace kivo {
namespace {

// Plain functions: their arguments live in the coroutine's own frame, not in a lambda that the
// controller's hooks may drop while a call still waits.
QCoro::Task<> loadNodesOf(QPointer<NodeService> nodes, bool force) {
    if (nodes) co_await nodes->loadNodes(force);
}
QCoro::Task<bool> checkNodeMaintenanceOf(QPointer<NodeService> nodes) {
    co_return nodes ? co_await nodes->checkNodeMaintenance() : true;
}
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

HomeHooks withNodeOperations(HomeHooks hooks, const NodesPageHooks& nodesPage,
                             std::function<HomeFlags*()> flags) {
    hooks.connection.loadNodes = [](bool force) { return loadNodesOf(nodeService(), force); };
    hooks.connection.checkNodeMaintenance = [] { return checkNodeMaintenanceOf(nodeService()); };
    hooks.findFastestInGroup = [](QString group) {
        return findFastestInGroupOf(nodeService(), std::move(group));
    };
    hooks.loadPingMaps = [] { return loadPingMapsOf(nodeService()); };
    // The optimizer's flag; the nodes page's open panel and rebuild (finding the page's controller
    // creates it when the page was not built yet).
    hooks.connection.nodeOptimizationRunning = [] {
        const auto* optimizer = registry().find<NodeOptimizer>();
        return optimizer && optimizer->running();
    };
    hooks.connection.openNodesPanel = [nodesPage, flags](int panel) {
        if (auto* page = findOrCreateNodesPageController(nodesPage, flags ? flags() : nullptr))
            page->setOpenPanel(panel);
    };
    hooks.connection.notifyNodesPage = [] {
        if (auto* page = registry().find<NodesPageController>()) page->rebuild();
    };
    return hooks;
}

} // namespace kivo
