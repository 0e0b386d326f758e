#pragma once

// The connection's node parts as the client's composition root finds them: whatever is registered
// when a hook asks (the optimizer and the nodes page come and go in these tests).

#include "data/ControllerRegistry.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeNodeHooks.h"

namespace kivo::test {

class RegisteredNodeParts final : public NodeParts {
public:
    NodeService* nodeService() override { return registry().find<NodeService>(); }
    NodeOptimizer* nodeOptimizer() override { return registry().find<NodeOptimizer>(); }
    NodesPageController* nodesPage() override { return registry().find<NodesPageController>(); }
};

// The connection's hooks over them, where the tests read them.
struct NodeOperationHooks {
    ConnectionHooks connection;
};

} // namespace kivo::test
