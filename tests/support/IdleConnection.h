#pragma once

// A connection for flows that only disconnect or reset it (the sign-out, the account pages): its node
// work answers as idle (the selected node can be connected, no optimization runs) and no page is
// asked. Without a core in its targets it never connects.

#include "engine/Connection.h"

namespace kivo::test {

class IdleConnectionNodes final : public ConnectionNodes {
public:
    QCoro::Task<> loadNodes(bool) override { co_return; }
    QCoro::Task<bool> checkNodeMaintenance() override { co_return true; }
    bool nodeOptimizationRunning() const override { return false; }
};

class IdleConnection {
public:
    explicit IdleConnection(Connection::Targets targets)
        : connection(targets, nodes_, noConnectionPages()) {}

private:
    IdleConnectionNodes nodes_;

public:
    Connection connection;
};

} // namespace kivo::test
