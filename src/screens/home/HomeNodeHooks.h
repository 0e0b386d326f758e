#pragma once

#include "engine/Connection.h"
#include "screens/nodes/NodesPageController.h"

namespace kivo {

class NodeOptimizer;
class NodeService;

// Where the connection's node operations are, for the composition root: the start-up's node
// service and optimizer (none before it made them) and the nodes page's controller (made when asked
// for, when the page was not built yet).
class NodeParts {
public:
    virtual ~NodeParts() = default;
    virtual NodeService* nodeService() = 0;
    virtual NodeOptimizer* nodeOptimizer() = 0;
    virtual NodesPageController* nodesPage() = 0;
};

// The connection's node hooks over those parts, asked when called: the node service's loadNodes
// and checkNodeMaintenance (without it they answer as their empty hooks do), the optimizer's flag,
// and the nodes page's open panel and rebuild.
ConnectionHooks withNodeOperations(ConnectionHooks hooks, NodeParts& parts);

} // namespace kivo
