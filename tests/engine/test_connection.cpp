// The connection against the stand-in core (its call log), the fake Windows commands on a fake
// registry and a clock scaled a thousand times: the connect checks, both capture modes with their
// waits and failure paths, the mode switches, the node selection and the tray items.

#include "HomeTestKit.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"
#include "engine/Connection.h"
#include "engine/CoreLibrary.h"
#include "engine/NodeGroups.h"
#include "engine/ProxyModes.h"
#include "engine/SystemProxyCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFloat16>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kTunOn = QStringLiteral(
    R"(changeConfigField {"tun":{"enable":true,"stack":"system","auto-route":true,"auto-detect-interface":true}})");
const QString kTunOff = QStringLiteral(
    R"(changeConfigField {"tun":{"enable":false,"stack":"system","auto-route":true,"auto-detect-interface":true}})");
const QStringList kSwitchCalls = {QStringLiteral("changeConfigField"),
                                  QStringLiteral("isChangeConfigComplete"), QStringLiteral("changeProxy"),
                                  QStringLiteral("isTunEnable")};

} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT

private:
    HomeWorld w_;
    std::unique_ptr<HomeFlags> flags_;
    std::unique_ptr<Connection> conn_;
    QStringList dialogs_;

    bool toggle(bool delayStart = false) {
        bool ok = false;
        runTask([&]() -> QCoro::Task<> { ok = co_await conn_->toggleConnection(delayStart); });
        return ok;
    }
    void run(std::function<QCoro::Task<>()> step) { runTask(std::move(step)); }
    // The press and whatever switch it started.
    void press() {
        run([this]() -> QCoro::Task<> { co_await conn_->onConnectPressed(); });
        QTRY_VERIFY(!flags_->isSwitching());
    }
    // A connect during which `step` runs once, when the system proxy is set or the core reports TUN
    // on while the switch runs; `came` tells whether that moment came.
    bool toggleWithStepAtTheCapture(bool tun, const std::function<void()>& step, bool& came) {
        came = false;
        const auto atCapture = [&] {
            if (came || !flags_->isSwitching() || !(tun ? w_.core->isTunActive() : w_.core->captureOn())) return;
            came = true;
            step();
        };
        const QMetaObject::Connection seam =
            tun ? connect(w_.core.get(), &CoreService::generalConfigChanged, this, atCapture)
                : connect(w_.core.get(), &CoreService::captureOnChanged, this, atCapture);
        const bool ok = toggle();
        disconnect(seam);
        return ok;
    }
    void connectThroughSystemProxy() {
        w_.app->setTunMode(false);
        QVERIFY(toggle());
        QVERIFY(w_.app->connected());
        w_.clearLogs();
    }
    bool stored(const char* key) { return prefBool(QString::fromLatin1(key)).value_or(false); }
    void setStored(const char* key, QVariant value) {
        run([&]() -> QCoro::Task<> { co_await setPreference(QString::fromLatin1(key), value); });
    }

private slots:
    void initTestCase() { w_.initTestCase(); }

    void init() {
        w_.init();
        flags_ = std::make_unique<HomeFlags>();
        conn_ = w_.connection(flags_.get());
        dialogs_.clear();
        connect(conn_.get(), &Connection::dialogRequested, this,
                [this](ConnectionDialog d) { dialogs_ << connectionDialogName(d); });
    }

    void cleanup() {
        sessionState().endSignOut();
        sessionState().setSignedOut(true);
        conn_.reset();
        flags_.reset();
        w_.cleanup();
    }

    // Every refusal of the press, in the order of the checks; none of them touches the core or
    // the Windows proxy.
    void pressIsRefused_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("tabs");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("plan inactive") << "plan"
                                       << "plan_expired" << QList<int>{2} << QString();
        QTest::newRow("traffic used up") << "traffic"
                                         << "data_run_out" << QList<int>{} << "noData";
        QTest::newRow("no groups after the forced load") << "groups"
                                                         << "node_load_failed" << QList<int>{1} << QString();
        QTest::newRow("optimizing") << "optimizing"
                                    << "connect_reject_speed_test_loading" << QList<int>{1} << QString();
        QTest::newRow("switching") << "switching"
                                   << "refuse_reason_connecting" << QList<int>{} << QString();
        QTest::newRow("start phase") << "starting"
                                     << "refuse_reason_loading" << QList<int>{} << QString();
        QTest::newRow("node test") << "checking"
                                   << "refuse_reason_loading" << QList<int>{} << QString();
        QTest::newRow("no node of the group answers")
            << "offline"
            << "refuse_connect_reason_no_online_server_in_group" << QList<int>{} << QString();
        // Kept as the product has it: such a press cannot disconnect.
        QTest::newRow("connected, plan expired") << "connectedExpired"
                                                 << "plan_expired" << QList<int>{2} << QString();
        // Two failing conditions: the earlier check answers, the later one never runs.
        QTest::newRow("plan inactive, traffic used up") << "plan,traffic"
                                                        << "plan_expired" << QList<int>{2} << QString();
        QTest::newRow("traffic used up, no groups") << "traffic,groups"
                                                    << "data_run_out" << QList<int>{} << "noData";
        QTest::newRow("no groups, optimizing") << "groups,optimizing"
                                               << "node_load_failed" << QList<int>{1} << QString();
        QTest::newRow("optimizing, switching")
            << "optimizing,switching"
            << "connect_reject_speed_test_loading" << QList<int>{1} << QString();
        QTest::newRow("switching, start phase") << "switching,starting"
                                                << "refuse_reason_connecting" << QList<int>{} << QString();
        QTest::newRow("start phase, no node answers") << "starting,offline"
                                                      << "refuse_reason_loading" << QList<int>{} << QString();
    }
    void pressIsRefused() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QList<int>, tabs);
        QFETCH(QString, dialog);
        // The failing conditions, the one expected to answer first.
        const QStringList failing = setup.split(QLatin1Char(','));
        const auto has = [&failing](const char* c) { return failing.contains(QLatin1String(c)); };
        const QString first = failing.first();
        const bool switching = has("switching");
        if (has("plan")) flags_->setIsPlanActive(false);
        if (has("traffic")) {
            UserInfo info;
            info.transfer_enable = 10;
            w_.user->setUserInfo(info);
            SubscribeInfo sub;
            sub.d = 6;
            sub.u = 4;
            w_.subscribe->setSubscription(sub);
        }
        if (has("groups")) w_.servers->setGroups({});
        if (has("optimizing")) w_.hookLog.optimizing = true;
        if (switching) flags_->setIsSwitching(true);
        if (has("starting")) flags_->setIsStarting(true);
        if (has("checking")) flags_->setIsCheckingServers(true);
        if (has("offline")) w_.hookLog.maintenanceAnswer = false;
        if (has("connectedExpired")) {
            w_.app->setConnected(true);
            flags_->setIsPlanActive(false);
        }
        const bool connected = w_.app->connected();

        QElapsedTimer clock;
        clock.start();
        run([this]() -> QCoro::Task<> { co_await conn_->onConnectPressed(); });
        QTest::qWait(20);

        QCOMPARE(w_.messages->keys(), QStringList{message});
        QVERIFY(!w_.messages->shown.first().green);
        QCOMPARE(w_.hookLog.tabs, tabs);
        QCOMPARE(dialogs_, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(w_.app->connected(), connected);
        QCOMPARE(flags_->isSwitching(), switching);
        QVERIFY(!flags_->isCheckingServers() || has("checking"));
        QCOMPARE(flags_->hasTrafficLeft(), first != QLatin1String("traffic"));
        QCOMPARE(w_.coreCalls(kSwitchCalls), QStringList());
        QCOMPARE(int(w_.fakeLog("reg").size()), 0);
        QCOMPARE(w_.hookLog.maintenanceChecks, first == QLatin1String("offline") ? 1 : 0);
        if (first == QLatin1String("groups")) {
            QCOMPARE(w_.hookLog.loadNodes, QList<bool>{true});
            // The nodes tab first, the message a second later.
            QCOMPARE(w_.hookLog.messagesAtTab, QList<int>{0});
            QVERIFY(tookAtLeast(clock, std::chrono::milliseconds(1000)));
        } else {
            QCOMPARE(w_.hookLog.loadNodes, QList<bool>());
        }
        if (first == QLatin1String("optimizing")) QCOMPARE(w_.hookLog.messagesAtTab, QList<int>{1});
        if (first == QLatin1String("offline")) QCOMPARE(w_.hookLog.maintenanceChecks, 1);
    }

    // The forced node load marks a connect while it runs, then puts back what it found: a switch
    // that was running stays marked.
    void forcedNodeLoadRestoresTheSwitchFlags() {
        w_.servers->setGroups({});
        flags_->setIsSwitching(true);
        flags_->setSwitchingOn(false);
        bool during = false;
        w_.hookLog.duringLoadNodes = [&] { during = flags_->isSwitching() && flags_->switchingOn(); };
        run([this]() -> QCoro::Task<> { co_await conn_->onConnectPressed(); });
        QVERIFY(during);
        QVERIFY(flags_->isSwitching());
        QVERIFY(!flags_->switchingOn());
    }

    void pressConnectsAfterTheChecks() {
        w_.app->setTunMode(false);
        press();
        QVERIFY(w_.app->connected());
        QCOMPARE(w_.hookLog.maintenanceChecks, 1);
        QCOMPARE(flags_->hasTrafficLeft(), true);
        QVERIFY(!flags_->isCheckingServers());
    }

    // TUN: the warning unless turned off, and the first-use notice in green until the core has
    // finished a TUN switch-on once.
    void tunPressShowsTheWarning_data() {
        QTest::addColumn<bool>("neverWarn");
        QTest::addColumn<bool>("tunInitDone");
        QTest::newRow("first time") << false << false;
        QTest::newRow("warning off") << true << false;
        QTest::newRow("warning off, TUN known") << true << true;
    }
    void tunPressShowsTheWarning() {
        QFETCH(bool, neverWarn);
        QFETCH(bool, tunInitDone);
        if (neverWarn) setStored(pref::NEVER_SHOW_TUN_WARN, true);
        if (tunInitDone) setStored(pref::WINDOWS_TUN_INIT, true);
        run([this]() -> QCoro::Task<> { co_await conn_->onConnectPressed(); });
        QCOMPARE(dialogs_.contains(QStringLiteral("tunWarning")), !neverWarn);
        QCOMPARE(flags_->isSwitching(), neverWarn);
        QCOMPARE(w_.messages->keys(),
                 tunInitDone ? QStringList() : QStringList{QStringLiteral("tun_first_init")});
        if (!tunInitDone) QVERIFY(w_.messages->shown.first().green);
        QTRY_VERIFY(!flags_->isSwitching());
        QCOMPARE(w_.app->connected(), neverWarn);
    }

    void tunConnectRunsItsStepsInOrder() {
        w_.app->setRuleMode(true);
        const qint64 before = Clock::nowMs();
        const int trayBefore = w_.trayRebuilds;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(toggle());

        QStringList expected{kTunOn,
                             QStringLiteral("isChangeConfigComplete"),
                             QStringLiteral(R"(changeConfigField {"mode":"Rule"})"),
                             QStringLiteral("changeProxy"),
                             QStringLiteral("changeProxy"),
                             QStringLiteral("isTunEnable")};
        QCOMPARE(w_.coreCalls(kSwitchCalls, {QStringLiteral("isChangeConfigComplete")}), expected);
        // The waits between them: 3 s before TUN, 1 s before the mode, 1 s between the selections.
        const Json calls = w_.control->calls();
        qint64 tunAt = 0, lastPoll = 0, modeAt = 0;
        QList<qint64> selects;
        for (const auto& c : calls) {
            const qint64 at = c["atUs"].get<qint64>();
            if (c["fn"] == "changeConfigField" && !tunAt)
                tunAt = at;
            else if (c["fn"] == "changeConfigField" && !modeAt)
                modeAt = at;
            if (c["fn"] == "isChangeConfigComplete") lastPoll = at;
            if (c["fn"] == "changeProxy") selects << at;
        }
        QVERIFY(modeAt - lastPoll >= 940 * Clock::scaled(std::chrono::milliseconds(1000)));
        QCOMPARE(selects.size(), 2);
        QVERIFY(selects[1] - selects[0] >= 940 * Clock::scaled(std::chrono::milliseconds(1000)));
        QVERIFY(tookAtLeast(clock, std::chrono::milliseconds(5000)));

        // Then the firewall, connected, the capture flag, the stamp, the invite, the tray.
        const Json netsh = w_.fakeLog("netsh");
        QCOMPARE(int(netsh.size()), 4);
        QVERIFY(QString::fromStdString(netsh[2]["args"].dump()).contains(QStringLiteral("name=kivovpnin")));
        QVERIFY(QString::fromStdString(netsh[3]["args"].dump()).contains(QStringLiteral("name=kivovpnout")));
        QVERIFY(w_.app->connected());
        QVERIFY(w_.core->captureOn());
        QVERIFY(stored(pref::system_proxy));
        const auto stamp = prefInt(QString::fromLatin1(pref::CONNECT_TIMESTAMP));
        QVERIFY(stamp && *stamp >= before && *stamp <= Clock::nowMs());
        QCOMPARE(*stamp, w_.app->connectStartMs());
        QCOMPARE(dialogs_, QStringList{QStringLiteral("invite")});
        QVERIFY(w_.trayRebuilds > trayBefore);
        QVERIFY(w_.hookLog.refreshHome.isEmpty());
        QVERIFY(!flags_->isSwitching());
        QCOMPARE(w_.messages->keys(), QStringList());

        // The disconnect: TUN off, the flag and the stamp gone, the quick home refresh.
        w_.clearLogs();
        QVERIFY(toggle());
        QCOMPARE(w_.coreCalls(kSwitchCalls), QStringList{kTunOff});
        QVERIFY(!w_.app->connected());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(!prefInt(QString::fromLatin1(pref::CONNECT_TIMESTAMP)));
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>{true});
    }

    void noInviteWhenTurnedOff() {
        setStored(pref::NEVER_SHOW_INVITE_DIALOG, true);
        QVERIFY(toggle());
        QVERIFY(dialogs_.isEmpty());
    }

    // A core that never finishes the TUN change: 3 s, 180 s of waiting, ten checks 1 s apart, then
    // TUN off with the message and the dialog.
    void tunThatNeverCompletesIsSwitchedOff() {
        w_.control->send({{"op", "tun"}, {"neverComplete", true}});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!toggle());
        QVERIFY(tookAtLeast(clock, std::chrono::milliseconds(193'000)));
        const QStringList calls = w_.coreCalls(kSwitchCalls, {QStringLiteral("isChangeConfigComplete")});
        QCOMPARE(calls.first(), kTunOn);
        QCOMPARE(calls.last(), kTunOff);
        QCOMPARE(calls.count(QStringLiteral("isTunEnable")), 10);
        QVERIFY(!calls.contains(QStringLiteral("changeProxy")));
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("connect_failed_reboot")});
        QCOMPARE(dialogs_, QStringList{QStringLiteral("tunConnectFailed")});
        QVERIFY(!w_.app->connected());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(!flags_->isSwitching());
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>{true});
        // The abandoned switch-on stopped polling.
        const int polls = int(w_.control->calls("isChangeConfigComplete").size());
        QTest::qWait(30);
        QCOMPARE(int(w_.control->calls("isChangeConfigComplete").size()), polls);
    }

    // The core refuses the mode patch: no selection, but the ten TUN checks still run first.
    void refusedModeStillRunsTheTunChecks() {
        w_.control->send({{"op", "tun"}, {"neverUp", true}});
        // The switch-on rebuilds the tray when the core took it: from then on the core refuses changes.
        const auto refuse = connect(w_.core.get(), &CoreService::trayStateChanged, this, [this] {
            w_.control->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", 1}});
        });
        const bool ok = toggle();
        disconnect(refuse);
        QVERIFY(!ok);
        const QStringList calls = w_.coreCalls(kSwitchCalls, {QStringLiteral("isChangeConfigComplete")});
        QCOMPARE(calls.mid(0, 3), (QStringList{kTunOn, QStringLiteral("isChangeConfigComplete"),
                                               QStringLiteral(R"(changeConfigField {"mode":"Global"})")}));
        QCOMPARE(calls.count(QStringLiteral("isTunEnable")), 10);
        QVERIFY(!calls.contains(QStringLiteral("changeProxy")));
        QCOMPARE(calls.last(), kTunOff);
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("connect_failed_reboot")});
        QVERIFY(!w_.app->connected());
    }

    // The demo's subscription as the dev backend serves it connects in both routing modes, its
    // first node and its last.
    void demoProfileConnects_data() {
        QTest::addColumn<bool>("ruleMode");
        QTest::addColumn<bool>("tunMode");
        QTest::addColumn<bool>("lastNode");
        for (const bool rule : {true, false})
            for (const bool tun : {true, false})
                for (const bool last : {false, true})
                    QTest::addRow("%s, %s, %s node", rule ? "smart" : "global", tun ? "TUN" : "system proxy",
                                  last ? "last" : "first")
                        << rule << tun << last;
    }
    void demoProfileConnects() {
        QFETCH(bool, ruleMode);
        QFETCH(bool, tunMode);
        QFETCH(bool, lastNode);
        const QString profile = w_.data->file(QStringLiteral("demo.yaml"));
        QVERIFY(QFile::copy(sourceDir() + QStringLiteral("/devbackend/profiles/demo.yaml"), profile));
        w_.core->core().setConfig(profile);
        QCOMPARE(int(w_.core->core().parseOptions()), 1);
        run([this]() -> QCoro::Task<> { co_await w_.core->refreshCoreState(); });
        const NodeGroupMap groups = parseProxyGroups(profile);
        QVERIFY(!groups.empty());
        w_.servers->setGroups(groups);
        const int group = lastNode ? int(groups.size()) - 1 : 0;
        const int node = lastNode ? int(groups[group].second.size()) - 1 : 0;
        w_.app->setSelectedGroupIndex(group);
        w_.app->setSelectedNodeIndex(node);
        w_.app->setRuleMode(ruleMode);
        w_.app->setTunMode(tunMode);
        w_.clearLogs();
        QVERIFY(toggle());
        QVERIFY(w_.app->connected());
        const QString selector = ruleMode ? QStringLiteral("🚀 节点选择") : QStringLiteral("GLOBAL");
        const Json now = w_.core->proxies()["proxies"][selector.toStdString()]["now"];
        QCOMPARE(QString::fromStdString(now.get<std::string>()), groups[group].second[node]);
        QVERIFY(toggle());
        QVERIFY(!w_.app->connected());
    }

    void systemProxyConnectAndDisconnect() {
        w_.app->setTunMode(false);
        QVERIFY(toggle());
        QVERIFY(w_.app->connected());
        QCOMPARE(w_.regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x1")));
        QVERIFY(w_.regValue(QStringLiteral("ProxyServer"))->contains(QStringLiteral("127.0.0.1:7889")));
        QVERIFY(stored(pref::system_proxy));
        QVERIFY(conn_->watcher().proxyWatchTimer());
        QCOMPARE(dialogs_, QStringList{QStringLiteral("invite")});
        QCOMPARE(w_.coreCalls(kSwitchCalls),
                 (QStringList{QStringLiteral(R"(changeConfigField {"mode":"Global"})"),
                              QStringLiteral("changeProxy"), QStringLiteral("changeProxy")}));

        QVERIFY(toggle());
        QVERIFY(!w_.app->connected());
        QVERIFY(!conn_->watcher().proxyWatchTimer());
        QVERIFY(w_.userSettingBack());
        QVERIFY(!stored(pref::system_proxy));
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>{true});
    }

    // The core listens on other ports than the chosen ones: the message before any `reg` run, then
    // the proxy set and taken back, disconnected.
    void portsTakenRefuseTheSystemProxyConnect() {
        w_.app->setTunMode(false);
        w_.coreReportsPorts(10001, 10101, 10201);
        QVERIFY(!toggle());
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("connect_failed_reason_port_occupied")});
        QCOMPARE(w_.messages->shown.first().regRunsBefore, 0);
        QVERIFY(!w_.fakeLog("reg").empty());
        QVERIFY(w_.userSettingBack());
        QVERIFY(!w_.app->connected());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(!conn_->watcher().proxyWatchTimer());
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>{true});
        QVERIFY(dialogs_.isEmpty());
    }

    // An error after the proxy was set (the capture step raising, as a `reg` that cannot start does)
    // takes the proxy back on the connect's own path.
    void errorAfterTheProxyWasSetClearsIt() {
        w_.app->setTunMode(false);
        w_.proxySwitch->set({
            [](CoreService& s) -> QCoro::Task<> {
                co_await enableSystemProxy(s);
                throw std::runtime_error("reg: the system cannot find the file specified");
            },
            [](CoreService& s) -> QCoro::Task<> { co_await disableSystemProxy(s); },
        });
        QVERIFY(!toggle());
        QVERIFY(w_.userSettingBack());
        QVERIFY(!w_.core->captureOn());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QVERIFY(!conn_->watcher().proxyWatchTimer());
    }

    // A `reg` that fails once the proxy is set: the connect itself goes through (the bypass list
    // is only logged), and the watcher, unable to read the setting, disconnects and clears it.
    void failingRegAfterTheProxyWasSetEndsDisconnected() {
        w_.app->setTunMode(false);
        qputenv("KIVO_FAKEWIN_REG_FAIL", "1");
        QVERIFY(toggle());
        QTRY_VERIFY(!w_.app->connected());
        QTRY_VERIFY(!flags_->isSwitching());
        qunsetenv("KIVO_FAKEWIN_REG_FAIL");
        QVERIFY(!w_.app->connected());
        QVERIFY(w_.userSettingBack());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(w_.messages->keys().contains(QStringLiteral("system_proxy_changed")));
    }

    void switchTunModeWhileConnectedReconnects() {
        connectThroughSystemProxy();
        int connectedChanges = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++connectedChanges; });
        QElapsedTimer clock;
        clock.start();
        run([this]() -> QCoro::Task<> { co_await conn_->switchTunMode(true); });
        QVERIFY(w_.app->tunMode());
        QVERIFY(w_.app->connected());
        QCOMPARE(connectedChanges, 2);
        // The disconnect cleared the proxy; the reconnect went through TUN after the 2 s delay.
        QVERIFY(w_.userSettingBack());
        QCOMPARE(w_.coreCalls(kSwitchCalls).first(), kTunOn);
        QVERIFY(tookAtLeast(clock, std::chrono::milliseconds(2000 + 3000 + 5000)));
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("tun_mode_switch_success")});
        QVERIFY(w_.messages->shown.first().green);
    }

    void switchModesWhileDisconnectedOnlyTurnTheFlag() {
        run([this]() -> QCoro::Task<> { co_await conn_->switchTunMode(false); });
        run([this]() -> QCoro::Task<> { co_await conn_->switchProxyMode(true); });
        QVERIFY(!w_.app->tunMode());
        QVERIFY(w_.app->ruleMode());
        QCOMPARE(w_.control->calls(), Json::array());
        QCOMPARE(w_.messages->keys(), QStringList());
        QVERIFY(!w_.app->connected());
    }

    void modeSwitchRefusals_data() {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("message");
        QTest::newRow("switching") << "switching"
                                   << "refuse_reason_connecting";
        QTest::newRow("starting") << "starting"
                                  << "refuse_reason_loading";
        QTest::newRow("checking") << "checking"
                                  << "refuse_reason_loading";
    }
    void modeSwitchRefusals() {
        QFETCH(QString, busy);
        QFETCH(QString, message);
        flags_->setIsSwitching(busy == QLatin1String("switching"));
        flags_->setIsStarting(busy == QLatin1String("starting"));
        flags_->setIsCheckingServers(busy == QLatin1String("checking"));
        run([this]() -> QCoro::Task<> { co_await conn_->switchProxyMode(true); });
        QCOMPARE(w_.messages->keys(), QStringList{message});
        QVERIFY(!w_.app->ruleMode());
    }

    // Two disconnects at once (the scheduler's plan and traffic checks, the tray's server item)
    // while connected: one disconnect, one flip, disconnected.
    void concurrentDisconnectsDisconnectOnce() {
        connectThroughSystemProxy();
        int connectedChanges = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++connectedChanges; });
        QVERIFY(conn_->startDisconnect(QStringLiteral("plan expired")));
        QVERIFY(!conn_->startDisconnect(QStringLiteral("traffic used up")));
        conn_->onTrayServerSelected(0, 1);
        QTRY_VERIFY(!flags_->isSwitching());
        QTest::qWait(20);
        QVERIFY(!w_.app->connected());
        QCOMPARE(connectedChanges, 1);
        QCOMPARE(w_.app->selectedNodeIndex(), 0);
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("refuse_reason_connecting")});
        QVERIFY(w_.userSettingBack());
        // Already disconnected: nothing starts.
        QVERIFY(!conn_->startDisconnect(QStringLiteral("plan expired")));
        QVERIFY(!flags_->isSwitching());
    }

    // A watcher check still running when the user disconnects finds the proxy foreign: the
    // disconnect waits for it, and no second disconnect follows; the foreign setting stays.
    void watcherCheckDuringADisconnectStartsNoSecond() {
        connectThroughSystemProxy();
        int connectedChanges = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++connectedChanges; });
        // The check's first `reg` runs slowly; the user's setting lands while it waits.
        qputenv("KIVO_FAKEWIN_REG_DELAY_MS", "1000");
        QTRY_VERIFY(flags_->proxyWatchBusy());
        qunsetenv("KIVO_FAKEWIN_REG_DELAY_MS");
        w_.regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"),
                  QStringLiteral("proxy.corp.example:8080"));
        QVERIFY(flags_->proxyWatchBusy());
        QVERIFY(toggle());
        QTest::qWait(30);
        QTRY_VERIFY(!flags_->isSwitching());
        QVERIFY(!w_.app->connected());
        QCOMPARE(connectedChanges, 1);
        QCOMPARE(w_.regValue(QStringLiteral("ProxyServer")),
                 std::optional<QString>(QStringLiteral("proxy.corp.example:8080")));
        QVERIFY(!w_.messages->keys().contains(QStringLiteral("system_proxy_changed")));
    }

    void selectNodeWhileConnectedWithNoAnsweringNode() {
        connectThroughSystemProxy();
        w_.hookLog.maintenanceAnswer = false;
        run([this]() -> QCoro::Task<> { co_await conn_->selectNode(0, 1); });
        QCOMPARE(w_.app->selectedNodeIndex(), 1);
        QCOMPARE(w_.hookLog.nodesNotified, 1);
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QVERIFY(!flags_->isCheckingServers());
        QCOMPARE(w_.messages->keys(),
                 QStringList{QStringLiteral("refuse_connect_reason_no_online_server_in_group")});
        QTRY_COMPARE(w_.hookLog.tabs, QList<int>{0});
    }

    void selectNodeWhileConnectedReconnects() {
        connectThroughSystemProxy();
        run([this]() -> QCoro::Task<> { co_await conn_->selectNode(0, 1); });
        QVERIFY(w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QCOMPARE(w_.hookLog.maintenanceChecks, 1);
        // The new node is the one the core selected last.
        const Json selects = w_.control->calls("changeProxy");
        QCOMPARE(QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(
                                                           selects.back()["args"][1].get<std::string>()))
                                       .chopped(1)),
                 QStringLiteral("b"));
        // The same node again: nothing.
        w_.clearLogs();
        run([this]() -> QCoro::Task<> { co_await conn_->selectNode(0, 1); });
        QCOMPARE(w_.control->calls(), Json::array());
    }

    void trayItems() {
        // agon with group 0 opens panel 1.
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("agon")); });
        QCOMPARE(w_.hookLog.windowShown, 1);
        QCOMPARE(w_.hookLog.tabs, QList<int>{1});
        QCOMPARE(w_.hookLog.panels, QList<int>{1});
        w_.app->setSelectedGroupIndex(2);
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("agon")); });
        QCOMPARE(w_.hookLog.panels, (QList<int>{1, 2}));
        w_.app->setSelectedGroupIndex(0);

        // assr and ausr while a switch runs: nothing.
        flags_->setIsSwitching(true);
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("assr")); });
        QVERIFY(!w_.app->connected());
        flags_->setIsSwitching(false);

        // assr connects without the checks (the plan is not even valid); ausr disconnects.
        flags_->setIsPlanActive(false);
        w_.app->setTunMode(false);
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("assr")); });
        QVERIFY(w_.app->connected());
        QCOMPARE(w_.hookLog.maintenanceChecks, 0);
        // A stale connect item while connected does not disconnect.
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("assr")); });
        QVERIFY(w_.app->connected());
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("ausr")); });
        QVERIFY(!w_.app->connected());

        // atm inverts the capture mode; other keys do nothing.
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("atm")); });
        QTRY_VERIFY(w_.app->tunMode());
        run([this]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(QStringLiteral("show")); });
        QVERIFY(!w_.app->connected());
    }

    // A sign-out that begins while a connect has its capture in place: the connect takes the capture
    // back instead of going connected, and opens and fetches nothing for the account that left.
    void signOutDuringAConnect_data() {
        QTest::addColumn<bool>("tun");
        QTest::newRow("system proxy") << false;
        QTest::newRow("TUN") << true;
    }
    void signOutDuringAConnect() {
        QFETCH(bool, tun);
        sessionState().setSignedOut(false);
        w_.app->setTunMode(tun);
        // The system proxy is set, or the core reports TUN on: the sign-out's first step, there.
        bool begun = false;
        bool came = false;
        const bool ok = toggleWithStepAtTheCapture(tun, [&] { begun = sessionState().beginSignOut(); }, came);
        QVERIFY(begun);

        QVERIFY(!ok);
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QVERIFY(!w_.core->captureOn());
        QVERIFY(!w_.core->isTunActive());
        QVERIFY(w_.userSettingBack());
        QVERIFY(!stored(pref::system_proxy));
        QVERIFY(!prefInt(QString::fromLatin1(pref::CONNECT_TIMESTAMP)));
        QCOMPARE(dialogs_, QStringList());
        QCOMPARE(w_.messages->keys(), QStringList());
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>());
    }

    // The sign-out's reset while a connect has its capture in place: that connect ends and takes the
    // capture back, and the same connection connects again afterwards for the next account.
    void resetEndsAConnectUnderWay_data() {
        QTest::addColumn<bool>("tun");
        QTest::newRow("system proxy") << false;
        QTest::newRow("TUN") << true;
    }
    void resetEndsAConnectUnderWay() {
        QFETCH(bool, tun);
        sessionState().setSignedOut(false);
        w_.app->setTunMode(tun);
        // What the sign-out does to the connection and its state, there.
        bool reset = false;
        const bool ok = toggleWithStepAtTheCapture(
            tun,
            [this] {
                conn_->reset();
                flags_->reset();
            },
            reset);
        QVERIFY(reset);

        QVERIFY(!ok);
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QTRY_VERIFY(!w_.core->captureOn());
        QTRY_VERIFY(!w_.core->isTunActive());
        QVERIFY(w_.userSettingBack());
        QCOMPARE(dialogs_, QStringList());

        QVERIFY(toggle());
        QVERIFY(w_.app->connected());
        QVERIFY(!flags_->isSwitching());
    }

    // A node change while connected, and the sign-out begins once its disconnect is done: the
    // reconnect is not made, and no switch stays marked as running (the sign-out waits for it).
    void nodeChangeDuringASignOut() {
        sessionState().setSignedOut(false);
        connectThroughSystemProxy();
        dialogs_.clear();
        const QMetaObject::Connection seam =
            connect(w_.app.get(), &AppController::connectedChanged, this, [this] {
                if (!w_.app->connected()) sessionState().beginSignOut();
            });
        run([this]() -> QCoro::Task<> { co_await conn_->selectNode(0, 1); });
        disconnect(seam);
        QVERIFY(sessionState().signingOut());
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QVERIFY(!flags_->isCheckingServers());
        QVERIFY(w_.userSettingBack());
        QCOMPARE(dialogs_, QStringList());
    }

    // A connect asked for while a sign-out runs (a node check that ended meanwhile) does nothing.
    void noConnectWhileASignOutRuns() {
        sessionState().setSignedOut(false);
        QVERIFY(sessionState().beginSignOut());
        w_.app->setTunMode(false);
        QVERIFY(!toggle());
        QVERIFY(!w_.app->connected());
        QVERIFY(!flags_->isSwitching());
        QCOMPARE(w_.coreCalls(kSwitchCalls), QStringList());
        QCOMPARE(int(w_.fakeLog("reg").size()), 0);
    }

    // The tray's connect or disconnect while a switch or a node test runs: nothing starts.
    void trayProxyItemsWaitWhileBusy_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("switching");
        QTest::addColumn<bool>("connected");
        QTest::newRow("assr, switching") << "assr" << true << false;
        QTest::newRow("assr, testing the node") << "assr" << false << false;
        QTest::newRow("ausr, testing the node") << "ausr" << false << true;
    }
    void trayProxyItemsWaitWhileBusy() {
        QFETCH(QString, key);
        QFETCH(bool, switching);
        QFETCH(bool, connected);
        w_.app->setTunMode(false);
        w_.app->setConnected(connected);
        flags_->setIsSwitching(switching);
        flags_->setIsCheckingServers(!switching);
        run([&]() -> QCoro::Task<> { co_await conn_->onTrayProxyItemClicked(key); });
        QCOMPARE(flags_->isSwitching(), switching);
        QCOMPARE(w_.app->connected(), connected);
        QCOMPARE(w_.coreCalls(kSwitchCalls), QStringList());
        QCOMPARE(int(w_.fakeLog("reg").size()), 0);
        QCOMPARE(w_.messages->keys(), QStringList());
    }

    // The tray's connect clicked while the press tests the node ("testing_ling"): the tray does
    // nothing, and the press connects once, whether the tray's switch would have ended before the
    // node answered or still run then.
    void trayConnectDuringTheNodeTest_data() {
        QTest::addColumn<bool>("awaitTray");
        QTest::newRow("tray's switch done before the node answers") << true;
        QTest::newRow("tray's switch running when the node answers") << false;
    }
    void trayConnectDuringTheNodeTest() {
        QFETCH(bool, awaitTray);
        w_.app->setTunMode(false);
        int connectedChanges = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++connectedChanges; });
        int changesDuringTest = -1;
        bool switchingDuringTest = true;
        w_.hookLog.duringMaintenance = [&]() -> QCoro::Task<> {
            if (awaitTray)
                co_await conn_->onTrayProxyItemClicked(QStringLiteral("assr"));
            else
                spawn(conn_->onTrayProxyItemClicked(QStringLiteral("assr")), QStringLiteral("tray"));
            changesDuringTest = connectedChanges;
            switchingDuringTest = flags_->isSwitching();
        };
        press();
        QCOMPARE(changesDuringTest, 0);
        QVERIFY(!switchingDuringTest);
        QVERIFY(w_.app->connected());
        QCOMPARE(connectedChanges, 1);
        QVERIFY(w_.core->captureOn());
        QVERIFY(w_.regValue(QStringLiteral("ProxyServer"))->contains(QStringLiteral("127.0.0.1:7889")));
        QCOMPARE(w_.coreCalls({QStringLiteral("changeConfigField")}),
                 QStringList{QStringLiteral(R"(changeConfigField {"mode":"Global"})")});
        QCOMPARE(w_.messages->keys(), QStringList());
    }

    // A switch that began while the press tested the node: the press refuses while it runs, and
    // stops without a word once the client is no longer disconnected; one connect in all.
    void switchBegunDuringTheNodeTest_data() {
        QTest::addColumn<bool>("stillRunning");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("still running") << true << QStringList{QStringLiteral("refuse_reason_connecting")};
        QTest::newRow("already connected") << false << QStringList();
    }
    void switchBegunDuringTheNodeTest() {
        QFETCH(bool, stillRunning);
        QFETCH(QStringList, messages);
        w_.app->setTunMode(false);
        int connectedChanges = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++connectedChanges; });
        w_.hookLog.duringMaintenance = [&]() -> QCoro::Task<> {
            if (stillRunning)
                spawn(conn_->toggleConnection(), QStringLiteral("toggleConnection"));
            else
                co_await conn_->toggleConnection();
        };
        run([this]() -> QCoro::Task<> { co_await conn_->onConnectPressed(); });
        QCOMPARE(w_.messages->keys(), messages);
        QVERIFY(!flags_->isCheckingServers());
        QTRY_VERIFY(!flags_->isSwitching());
        QVERIFY(w_.app->connected());
        QCOMPARE(connectedChanges, 1);
        QVERIFY(w_.core->captureOn());
        QCOMPARE(w_.coreCalls({QStringLiteral("changeConfigField")}),
                 QStringList{QStringLiteral(R"(changeConfigField {"mode":"Global"})")});
        QCOMPARE(w_.hookLog.refreshHome, QList<bool>());
    }

    // The TUN warning's continue while a switch or a node test runs, or after another switch has
    // connected meanwhile: no switch starts.
    void tunWarningContinueWaitsWhileBusy_data() {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("switching") << "switching" << QStringList{QStringLiteral("refuse_reason_connecting")};
        QTest::newRow("testing the node")
            << "checking" << QStringList{QStringLiteral("refuse_reason_loading")};
        QTest::newRow("connected meanwhile") << "connected" << QStringList();
    }
    void tunWarningContinueWaitsWhileBusy() {
        QFETCH(QString, busy);
        QFETCH(QStringList, messages);
        const bool switching = busy == QLatin1String("switching");
        flags_->setIsSwitching(switching);
        flags_->setIsCheckingServers(busy == QLatin1String("checking"));
        w_.app->setConnected(busy == QLatin1String("connected"));
        conn_->onTunWarningContinue();
        QCOMPARE(w_.messages->keys(), messages);
        QCOMPARE(flags_->isSwitching(), switching);
        QCOMPARE(w_.app->connected(), busy == QLatin1String("connected"));
        QCOMPARE(w_.coreCalls(kSwitchCalls), QStringList());
    }
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "test_connection.moc"
