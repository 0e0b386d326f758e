// Mode patch, node selection and the TUN switch against the stand-in core, loaded as a real shared
// library with a real profile.

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/NodeGroups.h"
#include "engine/ProxyModes.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// Two nodes and three groups; the core lists them in this order, with GLOBAL last. A map sorted by
// name would put Proxy after Media, and the URLTest group Auto after both.
const QByteArray kProfile = R"(mode: rule
proxies:
  - {name: n, type: ss, server: 127.0.0.1, port: 1000, cipher: aes-128-gcm, password: p}
  - {name: x, type: ss, server: 127.0.0.1, port: 1001, cipher: aes-128-gcm, password: p}
proxy-groups:
  - {name: Proxy, type: select, proxies: [n, x]}
  - {name: Media, type: select, proxies: [n]}
  - {name: Auto, type: url-test, proxies: [n]}
rules:
  - MATCH,Proxy
)";

// The exact section the switch-on must hand to changeConfigField; it is compared character for
// character after argumentHex, so any change in key order or spacing fails the TUN cases.
const QString kTunOn = QStringLiteral(
    R"({"tun":{"enable":true,"stack":"system","auto-route":true,"auto-detect-interface":true}})");
// The switch-off sends the same section with only enable flipped, keeping stack, auto-route and
// auto-detect-interface as in the switch-on.
const QString kTunOff = QStringLiteral(
    R"({"tun":{"enable":false,"stack":"system","auto-route":true,"auto-detect-interface":true}})");

} // namespace

// Each case gets a fresh CoreService, AppController and ServerController from init(), while one
// CoreControl on the loaded library serves every case and is reset between them.
class ProxyModesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CoreControl> control_;
    std::unique_ptr<CoreService> core_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    // Counts trayStateChanged emissions of core_; init() sets it to zero, so each case sees only
    // its own tray refreshes.
    int trayRefreshes_ = 0;

    // The three objects applyProxyMode and selectCurrentProxy work on; the pointers are only valid
    // between init() and cleanup().
    ProxyModeTargets targets() { return {core_.get(), app_.get(), servers_.get()}; }

    // Drives the coroutine to its end with runTask and hands back its bool; result stays false if
    // the step never completes its assignment.
    bool run(std::function<QCoro::Task<bool>()> step) {
        bool result = false;
        runTask([&]() -> QCoro::Task<> { result = co_await step(); });
        return result;
    }

    // Calls to one library function since the last clearLog or reset, e.g. 0 for changeProxy after
    // a refused mode patch.
    int calls(const char* fn) { return int(control_->calls(fn).size()); }

private slots:
    // Runs once before all cases: the clock scale stays in force for every later wait, and the
    // library is loaded only here.
    void initTestCase() {
        Clock::setTimeScale(0.001);
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
    }

    void init() {
        // A new data directory per case, so preferences such as WINDOWS_TUN_INIT start unset in
        // each one.
        data_ = std::make_unique<TestDataDir>();
        // Open before any step writes to it without waiting (WINDOWS_TUN_INIT).
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        // Drops the previous case's scripted results and call log before the new service talks to
        // the core.
        control_->reset();
        trayRefreshes_ = 0;
        const QString profile = writeFile(data_->file(QStringLiteral("profile.yaml")), kProfile);
        // The service is built with a WindowsSystemProxySwitch, which the capture flag set in the
        // TUN-off case goes through.
        core_ = std::make_unique<CoreService>(std::make_unique<WindowsSystemProxySwitch>());
        connect(core_.get(), &CoreService::trayStateChanged, this, [this] { ++trayRefreshes_; });
        core_->initCoreServiceFields();
        core_->core().setConfig(profile);
        // The profile must parse with result 1; otherwise the case fails here, before any
        // selection.
        QCOMPARE(int(core_->core().parseOptions()), 1);
        // Reads the core's proxies, so core_->proxies() already lists Proxy, Media, Auto and
        // GLOBAL before a case selects anything.
        runTask([this]() -> QCoro::Task<> { co_await core_->refreshCoreState(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        // Group HK holds x at index 0 and n at index 1, so node index 1 below selects n, the node
        // the mode rows expect.
        servers_->setGroups({{QStringLiteral("HK"), {QStringLiteral("x"), QStringLiteral("n")}}});
        app_->setSelectedGroupIndex(0);
        app_->setSelectedNodeIndex(1);
        // Clears the calls made during setup, so each case counts only the calls it causes itself.
        control_->send({{"op", "clearLog"}});
    }

    // The order matters: the store is flushed while its directory still exists, the service goes
    // before the library reset, and the directory is removed last.
    void cleanup() {
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
        registry().clear();
        core_.reset();
        control_->reset();
        data_.reset();
    }

    void modeSelectsInTheRightGroup_data() {
        QTest::addColumn<bool>("ruleMode");
        QTest::addColumn<QString>("coreMode");
        QTest::addColumn<QString>("group");
        // Rule mode: Proxy and Media both list n, the later one wins; the URLTest group is no
        // candidate. Global mode: only GLOBAL.
        QTest::newRow("rule") << true << QStringLiteral("Rule") << QStringLiteral("Media");
        // In global mode the node is always selected in GLOBAL, the group the core lists last.
        QTest::newRow("global") << false << QStringLiteral("Global") << QStringLiteral("GLOBAL");
    }
    // Each row expects one mode patch, one selection of n and exactly one tray refresh after both
    // succeed.
    void modeSelectsInTheRightGroup() {
        QFETCH(bool, ruleMode);
        QFETCH(QString, coreMode);
        QFETCH(QString, group);
        app_->setRuleMode(ruleMode);
        QVERIFY(run([this] { return applyProxyMode(targets()); }));

        const Json changes = control_->calls("changeConfigField");
        QCOMPARE(int(changes.size()), 1);
        // The patch carries the row's core mode, e.g. {"mode":"Rule"} for the rule row.
        QCOMPARE_JSON(changes[0]["args"][0], argumentHex(QStringLiteral(R"({"mode":"%1"})").arg(coreMode)));
        const Json selections = control_->calls("changeProxy");
        QCOMPARE(int(selections.size()), 1);
        // changeProxy takes the group name first, then the node name.
        QCOMPARE_JSON(selections[0]["args"],
                      Json::array({argumentHex(group), argumentHex(QStringLiteral("n"))}));
        QCOMPARE(trayRefreshes_, 1);
        // The core state was read again after the selection.
        const QString now = QString::fromStdString(core_->proxies()["proxies"][group.toStdString()]["now"]);
        QCOMPARE(now, QStringLiteral("n"));
    }

    // The demo's subscription, as the dev backend serves it: every node of every group can be
    // selected in both routing modes, in the selector that lists it.
    void demoProfileSelectsEveryNode_data() {
        QTest::addColumn<bool>("ruleMode");
        QTest::addColumn<QString>("group");
        QTest::newRow("smart") << true << QStringLiteral("🚀 节点选择");
        QTest::newRow("global") << false << QStringLiteral("GLOBAL");
    }
    // The row's group stays fixed, while every node of each of the demo's six server groups is
    // selected in turn and read back from the core.
    void demoProfileSelectsEveryNode() {
        QFETCH(bool, ruleMode);
        QFETCH(QString, group);
        const QString profile = data_->file(QStringLiteral("demo.yaml"));
        // The demo profile is copied into the data directory, so it is removed with it at cleanup.
        QVERIFY(QFile::copy(sourceDir() + QStringLiteral("/devbackend/profiles/demo.yaml"), profile));
        core_->core().setConfig(profile);
        QCOMPARE(int(core_->core().parseOptions()), 1);
        runTask([this]() -> QCoro::Task<> { co_await core_->refreshCoreState(); });
        const NodeGroupMap groups = parseProxyGroups(profile);
        QCOMPARE(int(groups.size()), 6);
        servers_->setGroups(groups);
        app_->setRuleMode(ruleMode);
        for (int g = 0; g < int(groups.size()); ++g) {
            for (int n = 0; n < groups[g].second.size(); ++n) {
                const QString node = groups[g].second[n];
                app_->setSelectedGroupIndex(g);
                app_->setSelectedNodeIndex(n);
                // Clears the log on every pass, so the size check below counts only this node's
                // selection.
                control_->send({{"op", "clearLog"}});
                QVERIFY2(run([this] { return applyProxyMode(targets()); }), qPrintable(node));
                const Json selections = control_->calls("changeProxy");
                QCOMPARE(int(selections.size()), 1);
                QCOMPARE_JSON(selections[0]["args"], Json::array({argumentHex(group), argumentHex(node)}));
                const Json now = core_->proxies()["proxies"][group.toStdString()]["now"];
                QCOMPARE(QString::fromStdString(now.get<std::string>()), node);
            }
        }
    }

    void refusedModeSelectsNothing() {
        // Result 1 makes the mode patch fail, so applyProxyMode returns false before any
        // changeProxy call and without a tray refresh.
        control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", 1}});
        QVERIFY(!run([this] { return applyProxyMode(targets()); }));
        QCOMPARE(calls("changeProxy"), 0);
        QCOMPARE(trayRefreshes_, 0);
    }

    void refusedSelectionRebuildsNoTrayMenu() {
        // The mode patch goes through but the one selection is refused with result 3; the tray is
        // still not rebuilt.
        control_->send({{"op", "script"}, {"fn", "changeProxy"}, {"result", 3}});
        QVERIFY(!run([this] { return applyProxyMode(targets()); }));
        QCOMPARE(calls("changeProxy"), 1);
        QCOMPARE(trayRefreshes_, 0);
    }

    void selectionWithoutAMatchingGroup_data() {
        QTest::addColumn<bool>("emptyGroups");
        QTest::addColumn<int>("nodeIndex");
        QTest::addColumn<int>("changeProxyCalls");
        // No group lists the node: the core gets an empty group name and refuses.
        QTest::newRow("node in no selector") << false << 2 << 1;
        // With no groups, or with node index 7 past the three listed nodes, nothing reaches the
        // core.
        QTest::newRow("no node groups") << true << 1 << 0;
        QTest::newRow("node index out of range") << false << 7 << 0;
    }
    void selectionWithoutAMatchingGroup() {
        QFETCH(bool, emptyGroups);
        QFETCH(int, nodeIndex);
        QFETCH(int, changeProxyCalls);
        app_->setRuleMode(true);
        // Index 2 is "unlisted", a node that no group of the profile lists.
        servers_->setGroups(emptyGroups ? NodeGroupMap{}
                                        : NodeGroupMap{{QStringLiteral("HK"),
                                                        {QStringLiteral("x"), QStringLiteral("n"),
                                                         QStringLiteral("unlisted")}}});
        app_->setSelectedNodeIndex(nodeIndex);
        // Only the selection runs here, without a mode patch, and it fails in every row.
        QVERIFY(!run([this] { return selectCurrentProxy(targets()); }));
        const Json selections = control_->calls("changeProxy");
        QCOMPARE(int(selections.size()), changeProxyCalls);
        // When the core was called, its group argument is the empty string.
        if (changeProxyCalls) QCOMPARE_JSON(selections[0]["args"][0], argumentHex(QString()));
    }

    void tunOnSendsTheTunSectionAndPollsUntilComplete() {
        // Completes after 150 ms of real time: many 0.5 ms polls come back "not yet" first.
        control_->send({{"op", "tun"}, {"delayMs", 150}});
        QVERIFY(run([this] { return setTunEnabled(*core_, true); }));
        const Json changes = control_->calls("changeConfigField");
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE_JSON(changes[0]["args"][0], argumentHex(kTunOn));
        // More than one completion check shows that the switch-on waited for the core rather than
        // returning at once.
        QVERIFY2(calls("isChangeConfigComplete") > 1, "the switch-on did not poll");
        // QTRY retries, since the preference may be written after setTunEnabled has returned.
        QTRY_COMPARE(prefBool(QString::fromLatin1(pref::WINDOWS_TUN_INIT)), std::optional<bool>(true));
    }

    void refusedTunOnStillPollsAndFails() {
        control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", 1}});
        // The refused patch still returns false, but polling goes on at least once before it does.
        QVERIFY(!run([this] { return setTunEnabled(*core_, true); }));
        QVERIFY(calls("isChangeConfigComplete") >= 1);
        // The core finished, even if by refusing: the first switch-on has happened.
        QTRY_COMPARE(prefBool(QString::fromLatin1(pref::WINDOWS_TUN_INIT)), std::optional<bool>(true));
    }

    void tunPollStopsWhenItsCallerGivesUp_data() {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("abandonAfter");
        QTest::addColumn<int>("polls");
        // With no abandon callback, only the 5 s limit ends the polling, after 10 checks.
        QTest::newRow("limit of 5 s") << 5000 << -1 << 10;
        // The limit is far away, so only the callback ends the polling, after 3 checks.
        QTest::newRow("abandoned after 3 polls") << 180000 << 3 << 3;
    }
    void tunPollStopsWhenItsCallerGivesUp() {
        QFETCH(int, limitMs);
        QFETCH(int, abandonAfter);
        QFETCH(int, polls);
        control_->send({{"op", "tun"}, {"neverComplete", true}});
        TunWait wait;
        wait.limit = std::chrono::milliseconds(limitMs);
        if (abandonAfter >= 0)
            wait.abandoned = [this, abandonAfter] { return calls("isChangeConfigComplete") >= abandonAfter; };
        QVERIFY(!run([this, wait] { return setTunEnabled(*core_, true, wait); }));
        QCOMPARE(calls("isChangeConfigComplete"), polls);
        // Nothing is recorded for a switch-on that never finished.
        runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(std::chrono::seconds(2)); });
        QCOMPARE(calls("isChangeConfigComplete"), polls);
        // An empty optional: the preference was never written.
        QCOMPARE(prefBool(QString::fromLatin1(pref::WINDOWS_TUN_INIT)), std::optional<bool>());
    }

    void tunOffNeverPollsAndClearsTheCaptureFlag_data() {
        QTest::addColumn<int>("coreResult");
        QTest::addColumn<bool>("expected");
        QTest::newRow("taken") << 0 << true;
        QTest::newRow("refused") << 1 << false;
    }
    void tunOffNeverPollsAndClearsTheCaptureFlag() {
        QFETCH(int, coreResult);
        QFETCH(bool, expected);
        // Turns capture on first, so the case can show that the switch-off clears it.
        runTask([this]() -> QCoro::Task<> { co_await core_->setSystemProxyFlag(true); });
        QVERIFY(core_->captureOn());
        if (coreResult)
            control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", coreResult}});
        // Returns true when the core takes the switch-off with 0 and false on 1, but the capture
        // flag and the stored system_proxy are cleared in both rows.
        QCOMPARE(run([this] { return setTunEnabled(*core_, false); }), expected);
        QCOMPARE_JSON(control_->calls("changeConfigField")[0]["args"][0], argumentHex(kTunOff));
        QCOMPARE(calls("isChangeConfigComplete"), 0);
        QVERIFY(!core_->captureOn());
        QCOMPARE(prefBool(QString::fromLatin1(pref::system_proxy)), std::optional<bool>(false));
        // The core's configs are read again after the switch-off, even when it was refused.
        QVERIFY(calls("getConfigs") >= 1);
    }

    void changeTunModeRebuildsTheTrayOnSuccessOnly_data() {
        QTest::addColumn<int>("coreResult");
        QTest::addColumn<bool>("expected");
        QTest::newRow("taken") << 0 << true;
        QTest::newRow("refused") << 1 << false;
    }
    void changeTunModeRebuildsTheTrayOnSuccessOnly() {
        QFETCH(int, coreResult);
        QFETCH(bool, expected);
        if (coreResult)
            control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", coreResult}});
        // The tray is refreshed only when the core takes the change.
        QCOMPARE(run([this] { return changeTunMode(core_.get(), true); }), expected);
        QCOMPARE(trayRefreshes_, expected ? 1 : 0);
    }

    void changeTunModeWithoutAServiceIsFalse() {
        // With a null service the call fails without touching the core.
        QVERIFY(!run([] { return changeTunMode(nullptr, false); }));
        QCOMPARE(calls("changeConfigField"), 0);
    }
};

// Runs the cases with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(ProxyModesTest)
#include "test_proxy_modes.moc"
