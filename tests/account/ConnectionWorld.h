#pragma once

// A real connection for the account tests: one Connection over the test's app-wide flags and
// controllers and the stand-in core as the client starts it (on the fixed ports, so these tests
// take the core_ports lock), with the fake Windows commands on a fake registry. A connect is a real
// one through the system proxy; a connect can be held once its capture is in place. The node work
// answers as idle (the selected node can be connected, no optimization runs) and no page is asked.

#include "engine/Connection.h"
#include "support/IdleConnection.h"

#include <memory>

namespace kivo {
class CoreService;
}

namespace kivo::test {

class CoreWorld;
class TestDataDir;

class ConnectionWorld {
public:
    ConnectionWorld();
    ~ConnectionWorld();

    // Once per test binary.
    void initTestCase();
    // Per case, in `data` (its store open): the core on a profile of nodes a and b, and a connection
    // over `targets` with the core filled in. Their server controller (none: one of the world's own)
    // groups the nodes as HK = [a, b].
    void init(TestDataDir& data, Connection::Targets targets);
    void cleanup();

    Connection& connection() { return *connection_; }
    CoreService& core();

    // Connects through the system proxy, as the connect card's switch does; true when connected.
    bool connect();
    // Starts a connect through the system proxy that stops once the proxy is set, until release():
    // true when it stops there, the switch under way.
    bool startHeldConnect();
    // The held connect goes on at a later turn of the event loop.
    void release();
    // The Windows proxy is the user's own again (a company proxy, switched off).
    bool userSettingBack();

private:
    std::unique_ptr<CoreWorld> core_;
    std::unique_ptr<ServerController> ownServers_;
    std::unique_ptr<IdleConnectionNodes> nodes_;
    std::unique_ptr<Connection> connection_;
    Connection::Targets targets_;
    struct Hold;
    std::unique_ptr<Hold> hold_;
};

} // namespace kivo::test
