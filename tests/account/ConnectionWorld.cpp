/*
 * Test fixture that drives a real Connection over a CoreWorld's core. init runs per case before
 * connect or startHeldConnect. cleanup tears down in reverse: it releases and awaits a held
 * connect, then drops the connection, the core and any server controller the world owns. The Hold
 * is shared between the fixture and the proxy-switch coroutine, which spins until release.
 */
#include "ConnectionWorld.h"

#include "HomeTestKit.h"
#include "engine/SystemProxyCapture.h"

#include <QCoroTimer>
#include <QTest>
#include <optional>

namespace kivo::test {

// held turns true once the system proxy is enabled; released lets the waiting coroutine return;
// connect keeps the started toggle task so cleanup can await it.
struct ConnectionWorld::Hold {
    bool held = false;
    bool released = false;
    std::optional<QCoro::Task<bool>> connect;
};

ConnectionWorld::ConnectionWorld()
    : core_(std::make_unique<CoreWorld>()) {}

ConnectionWorld::~ConnectionWorld() = default;

void ConnectionWorld::initTestCase() {
    core_->initTestCase();
}

void ConnectionWorld::init(TestDataDir& data, Connection::Targets targets) {
    core_->init(data);
    // Without a caller's server controller the world makes its own, reset last in cleanup after
    // the connection that uses it.
    if (!targets.servers) {
        ownServers_ = std::make_unique<ServerController>();
        targets.servers = ownServers_.get();
    }
    targets.servers->setGroups({{QStringLiteral("HK"), {QStringLiteral("a"), QStringLiteral("b")}}});
    targets.core = core_->core.get();
    targets_ = targets;
    nodes_ = std::make_unique<IdleConnectionNodes>();
    connection_ = std::make_unique<Connection>(targets, *nodes_, noConnectionPages());
    hold_ = std::make_unique<Hold>();
}

void ConnectionWorld::cleanup() {
    // A held connect goes on and ends before its core goes.
    if (hold_ && hold_->connect) {
        release();
        // runTask blocks until the released connect has finished, so the core is never torn down
        // under it.
        runTask([this]() -> QCoro::Task<> { co_await *hold_->connect; });
    }
    hold_.reset();
    connection_.reset();
    core_->cleanup();
    ownServers_.reset();
}

CoreService& ConnectionWorld::core() {
    return *core_->core;
}

bool ConnectionWorld::connect() {
    targets_.app->setTunMode(false);
    bool ok = false;
    runTask([&]() -> QCoro::Task<> { ok = co_await connection_->toggleConnection(); });
    return ok && targets_.app->connected();
}

bool ConnectionWorld::startHeldConnect() {
    Hold* hold = hold_.get();
    // Replaces the proxy step with one that enables the proxy, flags the hold, then polls every 5
    // ms until release.
    core_->proxySwitch->set({[hold](CoreService& core) -> QCoro::Task<> {
                                 co_await enableSystemProxy(core);
                                 hold->held = true;
                                 while (!hold->released)
                                     co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                             },
                             {}});
    targets_.app->setTunMode(false);
    hold->connect.emplace(connection_->toggleConnection());
    // Waits up to 60 seconds, spinning the event loop, for the coroutine to reach the hold.
    const bool held = QTest::qWaitFor([hold] { return hold->held; }, 60'000);
    core_->proxySwitch->reset();
    return held && targets_.flags->isSwitching() && core_->core->captureOn();
}

void ConnectionWorld::release() {
    hold_->released = true;
}

bool ConnectionWorld::userSettingBack() {
    return core_->userSettingBack();
}

} // namespace kivo::test
