#include "screens/home/HomeNodeHooks.h"

#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"

namespace kivo {
namespace {

// Plain functions: their arguments live in the coroutine's own frame, not in a lambda that the
// connection's hooks may drop while a call still waits.
QCoro::Task<> loadNodesOf(QPointer<NodeService> nodes, bool force) {
    if (nodes) co_await nodes->loadNodes(force);
}
QCoro::Task<bool> checkNodeMaintenanceOf(QPointer<NodeService> nodes) {
    co_return nodes ? co_await nodes->checkNodeMaintenance() : true;
}

} // namespace

ConnectionHooks withNodeOperations(ConnectionHooks hooks, NodeParts& parts) {
    hooks.loadNodes = [&parts](bool force) { return loadNodesOf(parts.nodeService(), force); };
    hooks.checkNodeMaintenance = [&parts] { return checkNodeMaintenanceOf(parts.nodeService()); };
    hooks.nodeOptimizationRunning = [&parts] {
        const NodeOptimizer* optimizer = parts.nodeOptimizer();
        return optimizer && optimizer->running();
    };
    hooks.openNodesPanel = [&parts](int panel) {
        if (NodesPageController* page = parts.nodesPage()) page->setOpenPanel(panel);
    };
    hooks.notifyNodesPage = [&parts] {
        if (NodesPageController* page = parts.nodesPage()) page->rebuild();
    };
    return hooks;
}

} // namespace kivo
