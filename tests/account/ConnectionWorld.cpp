#include "ConnectionWorld.h"

#include "HomeTestKit.h"
#include "engine/SystemProxyCapture.h"
#include "shell/Router.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <optional>

namespace kivo::test {

struct ConnectionWorld::Hold {
    QTimer gate;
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

void ConnectionWorld::init(TestDataDir& data, Connection::Targets targets, ConnectionHooks hooks) {
    core_->init(data);
    if (!targets.servers) {
        ownServers_ = std::make_unique<ServerController>();
        targets.servers = ownServers_.get();
    }
    targets.servers->setGroups({{QStringLiteral("HK"), {QStringLiteral("a"), QStringLiteral("b")}}});
    targets.core = core_->core.get();
    targets_ = targets;
    connection_ = std::make_unique<Connection>(targets, std::move(hooks));
    hold_ = std::make_unique<Hold>();
    hold_->gate.setSingleShot(true);
}

void ConnectionWorld::cleanup() {
    // A held connect goes on and ends before its core goes.
    if (hold_ && hold_->connect) {
        release();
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
    core_->proxySwitch->set({[hold](CoreService& core) -> QCoro::Task<> {
                                 co_await enableSystemProxy(core);
                                 hold->held = true;
                                 if (!hold->released) co_await qCoro(&hold->gate).waitForTimeout();
                             },
                             {}});
    targets_.app->setTunMode(false);
    hold->connect.emplace(connection_->toggleConnection());
    const bool held = QTest::qWaitFor([hold] { return hold->held; }, 60'000);
    core_->proxySwitch->reset();
    return held && targets_.flags->isSwitching() && core_->core->captureOn();
}

void ConnectionWorld::release() {
    hold_->released = true;
    hold_->gate.start(0);
}

bool ConnectionWorld::userSettingBack() {
    return core_->userSettingBack();
}

namespace {
// The root's page stack as the router drives it, building nothing.
class PageStack : public QObject {
    Q_OBJECT
public:
    explicit PageStack(Router& router)
        : router_(router) {
        router_.attach(this, {QStringLiteral("/"), QStringLiteral("/fullapp")});
    }
    ~PageStack() override { router_.detach(this); }
    Q_INVOKABLE void pushPage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replacePage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replaceAllPages(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void popPages(const QVariant&) {}

private:
    Router& router_;
};
} // namespace

std::unique_ptr<QObject> pageStackFor(Router& router) {
    return std::make_unique<PageStack>(router);
}

} // namespace kivo::test

#include "ConnectionWorld.moc"
