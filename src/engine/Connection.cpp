#include "engine/Connection.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "engine/CoreService.h"
#include "engine/Firewall.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "engine/ProxyModes.h"

#include <memory>

namespace kivo {
namespace {

using namespace std::chrono_literals;

void refuse(const char* key) {
    showError(translate(QString::fromLatin1(key)));
}

QCoro::Task<bool> storedTrue(Pref<bool> key) {
    co_return (co_await getBoolPreference(key)).value_or(false);
}

// Takes back a capture that a failed connect had already put in place. Needs only the core
// service, which outlives the flows a sign-out ends.
QCoro::Task<> undoCapture(QPointer<CoreService> core, bool tun) {
    try {
        if (tun)
            co_await changeTunMode(core, false);
        else if (core)
            co_await core->disableSystemProxy();
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "taking the capture back failed:" << e.what();
    }
}

} // namespace

QString connectionDialogName(ConnectionDialog dialog) {
    switch (dialog) {
    case ConnectionDialog::TunWarning:
        return QStringLiteral("tunWarning");
    case ConnectionDialog::NoData:
        return QStringLiteral("noData");
    case ConnectionDialog::TunConnectFailed:
        return QStringLiteral("tunConnectFailed");
    case ConnectionDialog::Invite:
        return QStringLiteral("invite");
    }
    return {};
}

namespace {

class NoPages final : public ConnectionPages {
public:
    QCoro::Task<> switchTab(int) override { co_return; }
    QCoro::Task<> refreshHome(bool) override { co_return; }
    void notifyNodesPage() override {}
    void openNodesPanel(int) override {}
    void showAndFocusWindow() override {}
};

} // namespace

ConnectionPages& noConnectionPages() {
    static NoPages none;
    return none;
}

NodeServiceWork::NodeServiceWork(NodeService& nodes, NodeOptimizer& optimizer)
    : nodes_(&nodes)
    , optimizer_(&optimizer) {}

QCoro::Task<> NodeServiceWork::loadNodes(bool force) {
    // The service is held across the load: the work object may go while it runs.
    QPointer<NodeService> nodes = nodes_;
    if (nodes) co_await nodes->loadNodes(force);
}

QCoro::Task<bool> NodeServiceWork::checkNodeMaintenance() {
    QPointer<NodeService> nodes = nodes_;
    co_return nodes ? co_await nodes->checkNodeMaintenance() : true;
}

bool NodeServiceWork::nodeOptimizationRunning() const {
    return optimizer_ && optimizer_->running();
}

Connection::Connection(Targets targets, NodeService& nodes, NodeOptimizer& optimizer, ConnectionPages& pages,
                       QObject* parent)
    : Connection(std::move(targets), *new NodeServiceWork(nodes, optimizer), pages, parent) {
    ownNodes_.reset(static_cast<NodeServiceWork*>(&nodes_));
}

Connection::Connection(Targets targets, ConnectionNodes& nodes, ConnectionPages& pages, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets))
    , nodes_(nodes)
    , pages_(pages)
    , watcher_(new SystemProxyWatcher(this))
    , stretch_(new QObject(this)) {
    watcher_->setFlags(t_.flags);
    watcher_->setCoreService(t_.core);
    // A watcher finding only ever disconnects, and never while a switch already runs.
    connect(watcher_, &SystemProxyWatcher::systemProxyLost, this,
            [this] { startDisconnect(QStringLiteral("system proxy watcher")); });
    if (t_.flags)
        connect(t_.flags, &HomeFlags::disconnectRequested, this,
                [this](const QString& why) { startDisconnect(why); });
}

Connection::~Connection() = default;

void Connection::reset() {
    // The signed-out account's flows end at their next look, and their timers with them.
    delete stretch_;
    stretch_ = new QObject(this);
    watcher_->stopSystemProxyWatcher();
}

bool Connection::ready() const {
    return t_.flags && t_.app && t_.core;
}

qint64 Connection::trafficLeft(const UserController* user, const SubscribeController* subscribe) {
    const qint64 total = user && user->userInfo() ? user->userInfo()->transfer_enable : 0;
    const auto* sub = subscribe && subscribe->subscription() ? &*subscribe->subscription() : nullptr;
    return total - (sub ? sub->d : 0) - (sub ? sub->u : 0);
}

QCoro::Task<> Connection::switchTab(int tab) {
    try {
        co_await pages_.switchTab(tab);
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "switching to tab" << tab << "failed:" << e.what();
    }
}

QCoro::Task<> Connection::onConnectPressed() {
    QPointer<QObject> self(stretch_);
    if (!ready()) co_return;
    HomeFlags* flags = t_.flags;

    // 1. A plan that is not valid; also while connected, so such a press cannot disconnect.
    if (!flags->isPlanActive()) {
        refuse("plan_expired");
        co_await switchTab(2);
        co_return;
    }

    // 2. Traffic left.
    if (trafficLeft(t_.user, t_.subscribe) <= 0) {
        flags->setHasTrafficLeft(false);
        refuse("data_run_out");
        emit dialogRequested(ConnectionDialog::NoData);
        co_return;
    }
    flags->setHasTrafficLeft(true);

    // 3. Node groups, loaded now when none are known. The card shows a connect meanwhile; the
    // switch flags go back to what they were, so a switch that runs keeps its own.
    const auto noGroups = [this] { return !t_.servers || t_.servers->groups().empty(); };
    if (noGroups()) {
        const bool wasSwitching = flags->isSwitching();
        const bool wasSwitchingOn = flags->switchingOn();
        flags->setIsSwitching(true);
        flags->setSwitchingOn(true);
        try {
            co_await nodes_.loadNodes(true);
        } catch (const std::exception& e) {
            logWarning(lcEngine()) << "the node load of the connect failed:" << e.what();
        }
        if (!self || !ready()) co_return;
        flags = t_.flags;
        flags->setIsSwitching(wasSwitching);
        flags->setSwitchingOn(wasSwitchingOn);
        if (noGroups()) {
            co_await switchTab(1);
            if (!self) co_return;
            co_await Clock::sleepFor(1s);
            if (!self) co_return;
            refuse("node_load_failed");
            co_return;
        }
    }

    // 4. The node optimization.
    if (nodes_.nodeOptimizationRunning()) {
        refuse("connect_reject_speed_test_loading");
        co_await Clock::sleepFor(500ms);
        if (!self) co_return;
        co_await switchTab(1);
        co_return;
    }

    // 5. and 6. A switch, a node test or the start phase.
    if (flags->isSwitching()) {
        refuse("refuse_reason_connecting");
        co_return;
    }
    if (flags->isCheckingServers() || flags->isStarting()) {
        refuse("refuse_reason_loading");
        co_return;
    }

    // 7. The selected node answers, or one of its group is switched in.
    const bool wasConnected = t_.app->connected();
    flags->setIsCheckingServers(true);
    try {
        if (!t_.app->connected()) {
            const bool usable = co_await nodes_.checkNodeMaintenance();
            if (!self || !ready()) co_return;
            if (!usable) {
                t_.flags->setIsCheckingServers(false);
                refuse("refuse_connect_reason_no_online_server_in_group");
                co_return;
            }
        }
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "the node check of the connect failed:" << e.what();
    }
    if (!self || !ready()) co_return;
    flags = t_.flags;
    flags->setIsCheckingServers(false);

    // 8. TUN: the warning first, unless the user turned it off.
    const bool tunConnect = t_.app->tunMode() && !wasConnected;
    bool neverWarn = false;
    bool tunInitDone = false;
    if (tunConnect) {
        try {
            neverWarn = co_await storedTrue(pref::NEVER_SHOW_TUN_WARN);
            tunInitDone = co_await storedTrue(pref::WINDOWS_TUN_INIT);
        } catch (const std::exception& e) {
            logWarning(lcEngine()) << "reading the TUN preferences failed:" << e.what();
        }
        if (!self || !ready()) co_return;
    }

    // The tray or another flow may have switched while the node was tested: one switch at a
    // time, and a press never turns back what that switch has just done.
    if (!mayStartSwitch() || t_.app->connected() != wasConnected) co_return;

    if (tunConnect) {
        if (!neverWarn)
            showTunWarningDialog();
        else
            spawn(toggleConnection(), QStringLiteral("toggleConnection"));
        if (!tunInitDone) showSuccess(translate(QStringLiteral("tun_first_init")));
        co_return;
    }

    // 9.
    spawn(toggleConnection(), QStringLiteral("toggleConnection"));
}

bool Connection::mayStartSwitch() const {
    if (t_.flags->isSwitching()) {
        refuse("refuse_reason_connecting");
        return false;
    }
    if (t_.flags->isCheckingServers()) {
        refuse("refuse_reason_loading");
        return false;
    }
    return true;
}

QCoro::Task<bool> Connection::toggleConnection(bool delayStart) {
    QPointer<QObject> self(stretch_);
    if (!ready()) co_return false;
    QPointer<CoreService> core = t_.core;
    const bool disconnecting = t_.app->connected();
    const bool tun = t_.app->tunMode();
    // A connect is for the signed-in account; once a sign-out has begun there is none.
    const SessionGuard session;
    if (!disconnecting && !session.current()) {
        logInfo(lcEngine()) << "a sign-out runs: no connect";
        // Ends like any switch: a node change marks its reconnect as running before it asks.
        t_.flags->setIsSwitching(false);
        co_return false;
    }
    t_.flags->setIsSwitching(true);
    t_.flags->setSwitchingOn(!disconnecting);

    bool result = false;
    bool flipped = false;    // the TUN connect went connected
    bool captureSet = false; // a connect has begun to capture traffic
    bool failed = false;
    try {
        result = co_await switchOnce(delayStart, session, flipped, captureSet);
        // A switch that outlived its session opens nothing over the start page and fetches
        // nothing for an account that has gone.
        if (self && ready() && !session.current()) {
            refreshTrayMenu(t_.core);
        } else if (self && ready()) {
            if (t_.app->connected()) {
                const bool neverInvite = co_await storedTrue(pref::NEVER_SHOW_INVITE_DIALOG);
                if (self && !neverInvite) emit dialogRequested(ConnectionDialog::Invite);
            } else {
                spawn(pages_.refreshHome(true), QStringLiteral("refreshHome"));
            }
            if (self) refreshTrayMenu(t_.core);
        }
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "the connection switch failed:" << e.what();
        failed = true;
        result = flipped;
    }
    // A connect that ends without going connected never leaves its capture behind, also when it
    // failed with an error or a sign-out ended it.
    const bool gone = !self || !ready();
    if (!disconnecting && captureSet && !flipped && (failed || gone)) co_await undoCapture(core, tun);
    if (self && t_.flags) t_.flags->setIsSwitching(false);
    co_return result;
}

QCoro::Task<bool> Connection::switchOnce(bool delayStart, const SessionGuard& session, bool& flipped,
                                         bool& captureSet) {
    QPointer<QObject> self(stretch_);
    const bool tun = t_.app->tunMode();
    if (t_.app->connected()) co_return tun ? co_await disconnectTun() : co_await disconnectSystemProxy();
    if (delayStart) {
        co_await Clock::sleepFor(2s);
        if (!self || !ready()) co_return false;
    }
    co_return tun ? co_await connectTun(session, flipped, captureSet)
                  : co_await connectSystemProxy(session, captureSet);
}

QCoro::Task<bool> Connection::disconnectTun() {
    QPointer<QObject> self(stretch_);
    co_await changeTunMode(t_.core, false);
    if (!self || !ready()) co_return false;
    co_await t_.core->setSystemProxyFlag(false);
    if (!self || !ready()) co_return false;
    co_return co_await finishDisconnect();
}

QCoro::Task<bool> Connection::disconnectSystemProxy() {
    QPointer<QObject> self(stretch_);
    t_.flags->setProxyWatchPaused(true);
    watcher_->stopSystemProxyWatcher();
    while (t_.flags->proxyWatchBusy()) {
        co_await Clock::sleepFor(100ms);
        if (!self || !ready()) co_return false;
    }
    co_await t_.core->disableSystemProxy();
    if (!self || !ready()) co_return false;
    co_await Clock::sleepFor(1s);
    if (!self || !ready()) co_return false;
    co_return co_await finishDisconnect();
}

// Both captures end alike: the core state read again, 3 s, disconnected.
QCoro::Task<bool> Connection::finishDisconnect() {
    QPointer<QObject> self(stretch_);
    co_await t_.core->refreshCoreState();
    if (!self || !ready()) co_return false;
    co_await Clock::sleepFor(3s);
    if (!self || !ready()) co_return false;
    t_.app->flipConnectedState();
    co_return true;
}

QCoro::Task<bool> Connection::switchTunOn() {
    QPointer<QObject> self(stretch_);
    // The connect stops waiting after the limit; the poll then stops at its next look.
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QTimer> deadline = Clock::singleShot(kTunChangeLimit, stretch_, [timedOut] { *timedOut = true; });
    TunWait wait;
    wait.limit = kTunChangeLimit + 1s; // the deadline above decides
    wait.abandoned = [timedOut, self] { return *timedOut || !self; };
    bool ok = false;
    try {
        ok = co_await changeTunMode(t_.core, true, std::move(wait));
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "执行 changeTunMode 出错: " + QString::fromUtf8(e.what());
    }
    if (deadline) deadline->deleteLater();
    if (*timedOut) {
        logWarning(lcEngine()) << "执行 changeTunMode 超时: " + QStringLiteral("no answer within %1 s")
                                                                    .arg(kTunChangeLimit.count() / 1000);
        co_return false;
    }
    co_return ok;
}

QCoro::Task<bool> Connection::tunComesUp() {
    QPointer<QObject> self(stretch_);
    for (int i = 0; i < kTunChecks; ++i) {
        if (t_.core->isTunActive()) co_return true;
        co_await Clock::sleepFor(1s);
        if (!self || !ready()) co_return false;
    }
    co_return false;
}

QCoro::Task<bool> Connection::connectTun(const SessionGuard& session, bool& flipped, bool& captureSet) {
    QPointer<QObject> self(stretch_);
    const ProxyModeTargets targets{t_.core, t_.app, t_.servers};
    co_await Clock::sleepFor(3s);
    if (!self || !ready() || !session.current()) co_return false;

    captureSet = true;
    const bool tunOk = co_await switchTunOn();
    if (!self || !ready()) co_return false;
    bool modeOk = false;
    bool selectOk = false;
    if (tunOk) {
        co_await Clock::sleepFor(1s);
        if (!self || !ready()) co_return false;
        modeOk = co_await applyProxyMode(targets);
        if (!self || !ready()) co_return false;
        if (modeOk) {
            co_await Clock::sleepFor(1s);
            if (!self || !ready()) co_return false;
            selectOk = co_await selectCurrentProxy(targets);
            if (!self || !ready()) co_return false;
        }
    }
    // Also after a failed step: the core may have brought TUN up all the same.
    const bool up = co_await tunComesUp();
    if (!self || !ready()) co_return false;

    // Signed out meanwhile: TUN goes off again, as after a failure, but there is nothing to report.
    if (tunOk && modeOk && selectOk && up && session.current()) {
        co_await applyFirewallRules();
        if (!self || !ready()) co_return false;
        if (session.current()) {
            flipped = t_.app->flipConnectedState();
            co_await t_.core->setSystemProxyFlag(true);
            co_return true;
        }
    }
    co_await changeTunMode(t_.core, false);
    if (!self || !ready() || !session.current()) co_return false;
    refuse("connect_failed_reboot");
    showTunConnectFailedDialog();
    co_return false;
}

QCoro::Task<bool> Connection::connectSystemProxy(const SessionGuard& session, bool& captureSet) {
    QPointer<QObject> self(stretch_);
    const ProxyModeTargets targets{t_.core, t_.app, t_.servers};
    const bool portsOk = co_await t_.core->checkCorePorts();
    if (!self || !ready() || !session.current()) co_return false;
    if (!portsOk) refuse("connect_failed_reason_port_occupied");

    captureSet = true;
    co_await t_.core->enableSystemProxy();
    if (!self || !ready()) co_return false;
    // The enable sets nothing when the user's setting could not be saved first, or the core's
    // configuration is unknown: such a connect would capture nothing.
    const bool captureOn = t_.core->captureOn();
    if (!captureOn) logWarning(lcEngine()) << "the system proxy was not set; the connect fails";
    const bool modeOk = captureOn && co_await applyProxyMode(targets);
    if (!self || !ready()) co_return false;
    bool selectOk = false;
    if (modeOk) {
        selectOk = co_await selectCurrentProxy(targets);
        if (!self || !ready()) co_return false;
    }
    // Signed out meanwhile: the user's own setting comes back as after a failed step.
    if (modeOk && selectOk && portsOk && session.current()) {
        watcher_->startSystemProxyWatcher();
        t_.app->flipConnectedState();
        co_return true;
    }
    co_await t_.core->disableSystemProxy();
    if (!self || !ready()) co_return false;
    co_await Clock::sleepFor(1s);
    co_return false;
}

bool Connection::startDisconnect(const QString& why) {
    if (!ready()) return false;
    if (t_.flags->isSwitching()) {
        logInfo(lcEngine()) << why + ": a switch runs, no second disconnect";
        return false;
    }
    if (!t_.app->connected()) {
        logInfo(lcEngine()) << why + ": not connected, nothing to disconnect";
        return false;
    }
    spawn(toggleConnection(), QStringLiteral("toggleConnection"));
    return true;
}

QCoro::Task<> Connection::switchMode(bool wanted, bool tun) {
    QPointer<QObject> self(stretch_);
    if (!ready()) co_return;
    const auto current = [this, tun] { return tun ? t_.app->tunMode() : t_.app->ruleMode(); };
    const auto invert = [this, tun, current] {
        if (tun)
            t_.app->setTunMode(!current());
        else
            t_.app->setRuleMode(!current());
    };
    if (wanted == current()) co_return;
    if (t_.flags->isSwitching()) {
        refuse("refuse_reason_connecting");
        co_return;
    }
    if (t_.flags->isCheckingServers() || t_.flags->isStarting()) {
        refuse("refuse_reason_loading");
        co_return;
    }
    // Disconnected: the core gets the mode at the next connect.
    if (!t_.app->connected()) {
        invert();
        co_return;
    }
    co_await toggleConnection();
    if (!self || !ready()) co_return;
    invert();
    const bool ok = co_await toggleConnection(true);
    if (!self) co_return;
    // Both answers in green, as the product has them.
    const char* key = tun ? (ok ? "tun_mode_switch_success" : "tun_mode_switch_failed")
                          : (ok ? "proxy_mode_switch_success" : "proxy_mode_switch_failed");
    showSuccess(translate(QString::fromLatin1(key)));
}

QCoro::Task<> Connection::switchProxyMode(bool rule) {
    co_await switchMode(rule, false);
}

QCoro::Task<> Connection::switchTunMode(bool tun) {
    co_await switchMode(tun, true);
}

QCoro::Task<> Connection::selectNode(int groupIndex, int nodeIndex) {
    QPointer<QObject> self(stretch_);
    if (!ready()) co_return;
    if (groupIndex == t_.app->selectedGroupIndex() && nodeIndex == t_.app->selectedNodeIndex()) co_return;
    t_.app->setSelectedGroupIndex(groupIndex);
    t_.app->setSelectedNodeIndex(nodeIndex);
    pages_.notifyNodesPage();
    Clock::singleShot(500ms, stretch_, [this] { spawn(switchTab(0), QStringLiteral("switchTab")); });
    if (!t_.app->connected()) co_return;

    co_await toggleConnection();
    if (!self || !ready()) co_return;
    t_.flags->setIsSwitching(true);
    t_.flags->setSwitchingOn(true);
    co_await Clock::sleepFor(3s);
    if (!self || !ready()) co_return;
    t_.flags->setIsCheckingServers(true);
    bool started = false;
    try {
        if (!t_.app->connected()) {
            const bool usable = co_await nodes_.checkNodeMaintenance();
            if (!self || !ready()) co_return;
            if (usable) {
                started = true; // the switch clears isSwitching when it ends
                co_await toggleConnection(true);
            } else {
                refuse("refuse_connect_reason_no_online_server_in_group");
            }
        }
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "the reconnect to the new node failed:" << e.what();
    }
    if (!self || !ready()) co_return;
    if (!started) t_.flags->setIsSwitching(false);
    t_.flags->setIsCheckingServers(false);
}

QCoro::Task<> Connection::onTrayProxyItemClicked(QString key) {
    QPointer<QObject> self(stretch_);
    if (!ready()) co_return;
    if (key == QLatin1String("assr") || key == QLatin1String("ausr")) {
        // Nothing while a switch runs or the card's press tests the node before its own.
        if (t_.flags->isSwitching() || t_.flags->isCheckingServers()) co_return;
        // A click on an item of a menu that a switch has since made stale never turns the other way.
        if ((key == QLatin1String("ausr")) != t_.app->connected()) {
            refreshTrayMenu(t_.core);
            co_return;
        }
        co_await toggleConnection();
        if (!self || !ready()) co_return;
        co_await t_.core->refreshCoreState();
        if (!self) co_return;
        refreshTrayMenu(t_.core);
    } else if (key == QLatin1String("agon")) {
        pages_.showAndFocusWindow();
        co_await switchTab(1);
        if (!self || !ready()) co_return;
        const int group = t_.app->selectedGroupIndex();
        pages_.openNodesPanel(group != 0 ? group : 1);
        pages_.notifyNodesPage();
    } else if (key == QLatin1String("atm")) {
        spawn(switchTunMode(!t_.app->tunMode()), QStringLiteral("switchTunMode"));
    }
}

void Connection::onTrayServerSelected(int groupIndex, int nodeIndex) {
    if (!ready()) return;
    // Refused as the node row refuses, and the menu shows the selection that holds.
    if (t_.flags->isSwitching()) {
        refuse("refuse_reason_connecting");
    } else if (t_.flags->isCheckingServers() || t_.flags->isStarting()) {
        refuse("refuse_reason_loading");
    } else {
        spawn(selectNode(groupIndex, nodeIndex), QStringLiteral("selectNode"));
    }
    refreshTrayMenu(t_.core);
}

QCoro::Task<> Connection::onTrayGlobalModeSelected() {
    QPointer<QObject> self(stretch_);
    co_await switchProxyMode(false);
    if (self) refreshTrayMenu(t_.core);
}

QCoro::Task<> Connection::onTrayRuleModeSelected() {
    QPointer<QObject> self(stretch_);
    co_await switchProxyMode(true);
    if (self) refreshTrayMenu(t_.core);
}

void Connection::showTunWarningDialog() {
    emit dialogRequested(ConnectionDialog::TunWarning);
}

void Connection::onTunWarningContinue() {
    if (!ready()) return;
    // The warning stands for a connect: the tray may have switched while it was open.
    if (!mayStartSwitch() || t_.app->connected()) return;
    spawn(toggleConnection(), QStringLiteral("toggleConnection"));
}

void Connection::showTunConnectFailedDialog() {
    emit dialogRequested(ConnectionDialog::TunConnectFailed);
}

} // namespace kivo
