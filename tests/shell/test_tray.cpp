// The tray menu as its model (no tray host needed): the base menu in both languages (also in a real
// process under LANGUAGE), the proxy part against the stand-in core's real configuration, the
// rebuilds that keep it current, the base items' handlers, the icon, and the listeners.
#include "../engine/CoreTestKit.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/Profile.h"
#include "engine/ProxyModes.h"
#include "platform/StartAtLogin.h"
#include "platform/TrayIcon.h"
#include "shell/ShellSeams.h"
#include "shell/TrayMenu.h"
#include "shell/WindowTrayListener.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kBase = QStringLiteral("---\n"
                                     "[ ] Launch At Login {launchatlogin}\n"
                                     "---\n"
                                     "Show KivoVPN {show}\n"
                                     "Hide KivoVPN {hide}\n"
                                     "---\n"
                                     "Quit {exit}\n");

// The core's ports come from this profile, read back through the core's configuration.
const QByteArray kProfile = R"(port: 7889
socks-port: 7891
mode: rule
proxies:
  - {name: a, type: ss, server: 127.0.0.1, port: 1000, cipher: aes-128-gcm, password: p}
  - {name: b, type: ss, server: 127.0.0.1, port: 1001, cipher: aes-128-gcm, password: p}
  - {name: c, type: ss, server: 127.0.0.1, port: 1002, cipher: aes-128-gcm, password: p}
proxy-groups:
  - {name: Proxy, type: select, proxies: [a, b, c]}
rules:
  - MATCH,Proxy
)";

NodeGroupMap twoGroups() {
    return {{QStringLiteral("HK"), {QStringLiteral("a"), QStringLiteral("b")}},
            {QStringLiteral("JP"), {QStringLiteral("c")}}};
}

// One handler's record of the clicks it was given, by key.
class KeyRecorder : public QObject {
public:
    QStringList keys;
    void listen(TrayIcon& icon) {
        icon.addListener(this,
                         [this](TrayItem& item) { keys << item.key.value_or(QStringLiteral("(none)")); });
    }
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CoreControl> control_;
    std::unique_ptr<ApiClient> client_;
    AppControllers controllers_;
    TrayIcon* icon_ = nullptr; // owned by the facility slot
    TrayMenu* tray_ = nullptr;
    QList<QPair<int, int>> servers_;
    int ruleClicks_ = 0, globalClicks_ = 0;
    QTemporaryDir config_;

    void buildAndWait(std::optional<TrayMenuItems> extra = std::nullopt) {
        runTask([this, extra]() -> QCoro::Task<> { co_await tray_->buildTrayMenu(extra); });
    }
    void refreshAndWait() {
        const int before = tray_->builds();
        tray_->refreshTrayMenu();
        QTRY_VERIFY(tray_->builds() > before);
    }
    CoreService* startCore() {
        auto* core = new CoreService(std::make_unique<WindowsSystemProxySwitch>());
        core->initCoreServiceFields();
        core->core().setConfig(writeFile(data_->file(QStringLiteral("profile.yaml")), kProfile));
        if (int(core->core().parseOptions()) != 1) return nullptr;
        runTask([core]() -> QCoro::Task<> { co_await core->refreshCoreState(); });
        registry().put(core);
        tray_->watch(controllers_.app, controllers_.server, core); // as the start-up hands it in
        return core;
    }

private slots:
    void initTestCase() {
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        control_->reset();
        client_ = std::make_unique<ApiClient>(InstallSettings{});
        controllers_ = constructAppControllerSet(*client_);
        registerAppControllerSet(registry(), controllers_);
        TrayIcon::install(std::make_unique<TrayIcon>(TrayIcon::Host::none));
        icon_ = &TrayIcon::get();
        tray_ = registry().put(new TrayMenu(*icon_, nullptr));
        tray_->watch(controllers_.app, controllers_.server, nullptr);
        tray_->setLanguageSource([] { return QStringLiteral("en"); });
        servers_.clear();
        ruleClicks_ = globalClicks_ = 0;
        TrayProxyActions actions;
        actions.serverSelected = [this](int g, int n) { servers_ << qMakePair(g, n); };
        actions.ruleModeSelected = [this] { ++ruleClicks_; };
        actions.globalModeSelected = [this] { ++globalClicks_; };
        tray_->setProxyActions(actions);
        StartAtLogin::get().configure(QStringLiteral("KivoVPN"), QStringLiteral("/opt/kivovpn/kivovpn"));
        QFile::remove(autostartEntryPath(QStringLiteral("KivoVPN")));
    }

    void cleanup() {
        registry().clear();
        client_.reset();
        tray_ = nullptr;
        control_->reset();
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
        data_.reset();
    }

    // The base labels follow the platform's first preferred language: Chinese in any script, else
    // English.
    void baseMenuLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("labels");
        const QStringList chinese{"开机自动启动", "显示KivoVPN", "隐藏KivoVPN", "退出"};
        const QStringList english{"Launch At Login", "Show KivoVPN", "Hide KivoVPN", "Quit"};
        QTest::newRow("zh_TW") << "zh" << chinese;
        QTest::newRow("en") << "en" << english;
        QTest::newRow("fr") << "fr" << english;
    }
    void baseMenuLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, labels);
        tray_->setLanguageSource([language] { return language; });
        buildAndWait();
        QStringList shown;
        for (const TrayItem& item : icon_->menu())
            if (item.kind != TrayItem::Kind::separator) shown << item.label;
        QCOMPARE(shown, labels);
    }

    // The same in a real process whose environment names the language.
    void baseMenuLanguageOfTheEnvironment_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("quit");
        QTest::newRow("zh_TW") << "zh_TW" << QString::fromUtf8("退出 {exit}");
        QTest::newRow("fr") << "fr" << QStringLiteral("Quit {exit}");
    }
    void baseMenuLanguageOfTheEnvironment() {
        QFETCH(QString, language);
        QFETCH(QString, quit);
        QProcess print;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("LANGUAGE", language);
        env.insert("LANG", language + ".UTF-8");
        env.insert("LC_ALL", language + ".UTF-8");
        env.insert("KIVOVPN_DATA_DIR", data_->path());
        print.setProcessEnvironment(env);
        print.start(qEnvironmentVariable("KIVO_TRAY_PRINT"), {});
        // Only a hang guard: on a busy machine the printer's start alone has taken over 20 s.
        QVERIFY(print.waitForFinished(int(hangGuard(std::chrono::seconds(180)).count())));
        QCOMPARE(print.exitCode(), 0);
        const QString out = QString::fromUtf8(print.readAllStandardOutput());
        QVERIFY2(out.trimmed().endsWith(quit), qPrintable(out));
    }

    // Before the home controller starts, the menu is the base menu alone.
    void beforeTheHomeStartOnlyTheBase() {
        buildAndWait();
        QCOMPARE(icon_->menuText(), kBase);
        QCOMPARE(int(icon_->menu().size()), 7);
        QVERIFY(!tray_->proxyPartShown());
        // Changes rebuild nothing yet.
        const int builds = tray_->builds();
        controllers_.app->setConnected(true);
        QTest::qWait(20);
        QCOMPARE(tray_->builds(), builds);
    }

    // Connected, rule mode, two groups, the second node of the first group selected, the core on
    // 7889 and 7891: the whole menu in order, two separators in a row before the port lines.
    void wholeMenuConnected() {
        CoreService* core = startCore();
        QVERIFY(core);
        QVERIFY(core->generalConfig());
        AppController* app = controllers_.app;
        app->setConnected(true);
        app->setRuleMode(true);
        controllers_.server->setGroups(twoGroups());
        app->setSelectedGroupIndex(0);
        app->setSelectedNodeIndex(1);
        refreshAndWait();
        QCOMPARE(icon_->menuText(), QStringLiteral("> proxy_mode - smart_mode\n"
                                                   "  [x] smart_mode\n"
                                                   "  [ ] all_proxy_mode\n"
                                                   "---\n"
                                                   "> select_server: b\n"
                                                   "  > HK-current_select\n"
                                                   "    [ ] a\n"
                                                   "    [x] b\n"
                                                   "  > JP\n"
                                                   "    [ ] c\n"
                                                   "get_optimized_node {agon}\n"
                                                   "connected_now (disabled)\n"
                                                   "click_to_disconnect {ausr}\n"
                                                   "---\n"
                                                   "---\n"
                                                   "http_port 7889 (disabled)\n"
                                                   "socks5_port 7891 (disabled)\n"
                                                   "---\n"
                                                   "[x] proxy_mode_tun {atm}\n") +
                                        kBase);
        const TrayMenuItems& menu = icon_->menu();
        QCOMPARE(menu[0].tooltip, QStringLiteral("change_mode_tooltip"));
        QCOMPARE(menu[0].submenu[0].tooltip, QStringLiteral("smart_mode_explain"));
        QCOMPARE(menu[0].submenu[1].tooltip, QStringLiteral("all_proxy_mode_explain"));
        QCOMPARE(icon_->find("agon")->tooltip, QStringLiteral("get_optimized_node"));
        QCOMPARE(icon_->find("ausr")->tooltip, QStringLiteral("click_to_disconnect_tip"));
    }

    // A subscription profile applied over the core's controller names no HTTP or SOCKS port (only
    // "mixed-port", or other ports): the core keeps listening where it did, and the port lines
    // show the ports in use, not 0 and not the profile's.
    void portLinesAfterAProfileIsApplied_data() {
        QTest::addColumn<QByteArray>("ports");
        QTest::newRow("mixed port only") << QByteArray("mixed-port: 7890\n");
        QTest::newRow("no ports") << QByteArray();
        QTest::newRow("other ports") << QByteArray("port: 17889\nsocks-port: 17891\n");
    }
    void portLinesAfterAProfileIsApplied() {
        QFETCH(QByteArray, ports);
        CoreService* core = startCore();
        QVERIFY(core);
        core->setApiClient(client_.get());
        QCOMPARE(int(core->core().setExtController(30027)), 0);
        QByteArray subscription = kProfile;
        subscription.replace("port: 7889\nsocks-port: 7891\n", ports);
        const QString file = writeFile(data_->file(QStringLiteral("kivovpn.yaml")), subscription);
        bool applied = false;
        runTask([&]() -> QCoro::Task<> {
            applied = co_await applyProfile(*core, file);
            co_await core->refreshCoreState();
        });
        QVERIFY(applied);
        QCOMPARE(int(control_->calls("PUT /configs").size()), 1);
        refreshAndWait();
        const QString menu = icon_->menuText();
        QVERIFY2(menu.contains(QStringLiteral("\nhttp_port 7889 (disabled)\nsocks5_port 7891 (disabled)\n")),
                 qPrintable(menu));
        QCOMPARE_JSON(control_->state()["listening"],
                      Json({{"port", 7889}, {"socks-port", 7891}, {"mixed-port", 0}}));
    }

    // Disconnected without a known core configuration; a new version available.
    void shorterForms() {
        AppController* app = controllers_.app;
        app->setTunMode(false);
        refreshAndWait();
        QCOMPARE(icon_->menuText(), QStringLiteral("> proxy_mode - all_proxy_mode\n"
                                                   "  [ ] smart_mode\n"
                                                   "  [x] all_proxy_mode\n"
                                                   "---\n"
                                                   "> select_server: \n"
                                                   "get_optimized_node {agon}\n"
                                                   "not_connected (disabled)\n"
                                                   "click_to_set_system_proxy {assr}\n") +
                                        kBase);
        QCOMPARE(icon_->find("assr")->tooltip, QStringLiteral("click_to_set_system_proxy_tip"));

        app->setNewVersionAvailable(true);
        refreshAndWait();
        QCOMPARE(icon_->menuText(), QStringLiteral("please_update {newversion}\n") + kBase);
        // Neither it nor a status line does anything.
        KeyRecorder home;
        home.listen(*icon_);
        QVERIFY(icon_->click("newversion"));
        QCOMPARE(home.keys, QStringList{"newversion"});
        app->setNewVersionAvailable(false);
        refreshAndWait();
        QVERIFY(!icon_->clickByLabels({"not_connected"}));
    }

    // From the home start on, a change of the modes, the selection, the connection or the groups
    // rebuilds the menu on its own, once for a burst of changes: a node picked on the nodes tab while
    // disconnected shows at once.
    void rebuiltOnChanges() {
        AppController* app = controllers_.app;
        controllers_.server->setGroups(twoGroups());
        refreshAndWait();
        QVERIFY(icon_->menuText().contains("> select_server: a\n"));

        const int builds = tray_->builds();
        app->setSelectedGroupIndex(1);
        app->setSelectedNodeIndex(0);
        QTRY_VERIFY(icon_->menuText().contains("> select_server: c\n"));
        QVERIFY(icon_->menuText().contains("  > JP-current_select\n    [x] c\n"));
        QCOMPARE(tray_->builds(), builds + 1);

        for (auto change :
             {std::function<void()>([app] { app->setRuleMode(true); }),
              std::function<void()>([app] { app->setTunMode(false); }),
              std::function<void()>([app] { app->setConnected(true); }), std::function<void()>([this] {
                  controllers_.server->setGroups({{QStringLiteral("SG"), {QStringLiteral("s")}}});
              })}) {
            const int before = tray_->builds();
            change();
            QTRY_COMPARE(tray_->builds(), before + 1);
        }
        QVERIFY(icon_->menuText().contains("> SG\n"));
        QVERIFY(icon_->menuText().contains("click_to_disconnect {ausr}"));
        QVERIFY(icon_->menuText().contains("> proxy_mode - smart_mode"));
    }

    // The node items: a click marks the item and selects that node; a menu built before the groups
    // changed still selects the node whose name was clicked. The mode items call their handlers.
    void proxyItemActions() {
        controllers_.server->setGroups(twoGroups());
        refreshAndWait();
        QVERIFY(icon_->clickByLabels({"select_server: a", "JP", "c"}));
        QCOMPARE(servers_, (QList<QPair<int, int>>{{1, 0}}));

        refreshAndWait();
        // The groups change; the menu on screen is the old one until the next turn.
        controllers_.server->setGroups({{QStringLiteral("JP"), {QStringLiteral("c")}},
                                        {QStringLiteral("HK"), {QStringLiteral("b"), QStringLiteral("a")}}});
        TrayItem* a = icon_->findByLabels({"select_server: a", "HK-current_select", "a"});
        QVERIFY(a);
        QVERIFY(icon_->clickByLabels({"select_server: a", "HK-current_select", "a"}));
        QCOMPARE(servers_.last(), qMakePair(1, 1));
        // A node that is gone selects nothing.
        refreshAndWait();
        controllers_.server->setGroups({{QStringLiteral("JP"), {QStringLiteral("c")}}});
        QVERIFY(icon_->clickByLabels({"select_server: c", "HK", "b"}));
        QCOMPARE(servers_.size(), 2);

        refreshAndWait();
        QVERIFY(icon_->clickByLabels({"proxy_mode - all_proxy_mode", "smart_mode"}));
        QVERIFY(icon_->clickByLabels({"proxy_mode - all_proxy_mode", "all_proxy_mode"}));
        QCOMPARE(ruleClicks_, 1);
        QCOMPARE(globalClicks_, 1);
    }

    // Two clicks on launchatlogin enable and then disable start at login; the check mark follows
    // each, and the menu is shown again for it. Show and hide reach the window.
    void baseItemHandlers() {
        WindowTrayListener frame;
        frame.start();
        buildAndWait();
        const QString entry = autostartEntryPath(QStringLiteral("KivoVPN"));
        QVERIFY(icon_->click("launchatlogin"));
        QVERIFY(icon_->find("launchatlogin")->checked);
        QTRY_VERIFY(QFile::exists(entry));
        QCOMPARE(icon_->reshowCount(), 1);
        QVERIFY(icon_->click("launchatlogin"));
        QVERIFY(!icon_->find("launchatlogin")->checked);
        QTRY_VERIFY(!QFile::exists(entry));
        QCOMPARE(icon_->reshowCount(), 2);
        // The next build reads the facility again.
        runTask([]() -> QCoro::Task<> { co_await StartAtLogin::get().enable(); });
        buildAndWait();
        QVERIFY(icon_->find("launchatlogin")->checked);

        QWindow window;
        tray_->setWindow(&window);
        QVERIFY(icon_->click("show"));
        QVERIFY(window.isVisible());
        QVERIFY(icon_->click("hide"));
        QVERIFY(!window.isVisible());
        icon_->activateForTests(false); // left click: show and focus
        QVERIFY(window.isVisible());
        tray_->onWindowClose();
        QVERIFY(!window.isVisible());

        int quits = 0;
        tray_->setQuitAction([&] { ++quits; });
        QVERIFY(icon_->click("exit"));
        QCOMPARE(quits, 1);
        // Without a listener for the base items nothing happens.
        frame.stop();
        QVERIFY(icon_->click("exit"));
        QCOMPARE(quits, 1);
    }

    // While one route replaces the other the start page and the tab frame both listen: a click on
    // a base item is still handled once (Launch At Login changes once, Quit runs once).
    void baseItemsHandledOnceWhileTwoPagesListen() {
        WindowTrayListener splash;
        WindowTrayListener frame;
        splash.start();
        frame.start();
        buildAndWait();
        int quits = 0;
        tray_->setQuitAction([&] { ++quits; });
        QVERIFY(icon_->click("exit"));
        QCOMPARE(quits, 1);
        QVERIFY(icon_->click("launchatlogin"));
        QVERIFY(icon_->find("launchatlogin")->checked);
        QTRY_VERIFY(QFile::exists(autostartEntryPath(QStringLiteral("KivoVPN"))));
        // Called outside a click, the handler still acts each time.
        TrayItem exit = *icon_->find("exit");
        tray_->onTrayBasicItemClicked(exit);
        tray_->onTrayBasicItemClicked(exit);
        QCOMPARE(quits, 3);
    }

    // The icon shows the capture flag: at every build, and when the core service's flag changes.
    void iconFollowsTheCaptureFlag() {
        runTask(
            []() -> QCoro::Task<> { co_await setPreference(QString::fromLatin1(pref::system_proxy), true); });
        buildAndWait();
        QVERIFY(icon_->iconPath().endsWith("assets/images/brand/kivovpn_ico.ico"));
        QVERIFY(QFile::exists(icon_->iconPath()));
        runTask([]() -> QCoro::Task<> {
            co_await setPreference(QString::fromLatin1(pref::system_proxy), false);
        });
        refreshAndWait();
        QVERIFY(icon_->iconPath().endsWith("assets/images/brand/k_no_padding_70_trans.ico"));
        QVERIFY(QFile::exists(icon_->iconPath()));

        CoreService* core = startCore();
        QVERIFY(core);
        tray_->watch(controllers_.app, controllers_.server, core);
        runTask([core]() -> QCoro::Task<> { co_await core->setSystemProxyFlag(true); });
        QTRY_VERIFY(icon_->iconPath().endsWith("kivovpn_ico.ico"));
        runTask([core]() -> QCoro::Task<> { co_await core->setSystemProxyFlag(false); });
        QTRY_VERIFY(icon_->iconPath().endsWith("k_no_padding_70_trans.ico"));
    }

    // The frame and the home controller both listen: one assr click reaches the home handler once,
    // also after a sign-out (the home controller goes) and a sign-in (a new one starts, and may
    // register itself twice).
    void oneClickHandledOnce() {
        WindowTrayListener frame;
        frame.start();
        frame.start(); // registering again replaces the entry
        refreshAndWait();
        auto home = std::make_unique<KeyRecorder>();
        home->listen(*icon_);
        QVERIFY(icon_->click("assr"));
        QCOMPARE(home->keys, QStringList{"assr"});
        QCOMPARE(icon_->listenerCount(), 2);

        home.reset(); // sign-out: the home controller is deleted
        QCOMPARE(icon_->listenerCount(), 1);
        auto next = std::make_unique<KeyRecorder>();
        next->listen(*icon_);
        next->listen(*icon_);
        QVERIFY(icon_->click("assr"));
        QCOMPARE(next->keys, QStringList{"assr"});
        QCOMPARE(icon_->listenerCount(), 2);
    }

    // Two builds started one after the other: the menu is the later one's, whichever ends last.
    void theLaterBuildWins() {
        tray_->refreshTrayMenu();
        controllers_.app->setConnected(true);
        tray_->refreshTrayMenu();
        QTRY_VERIFY(icon_->find("ausr"));
        QTest::qWait(20);
        QVERIFY(icon_->find("ausr"));
        QVERIFY(!icon_->find("assr"));
    }

    // The engine's switches rebuild the menu through the core service the tray watches.
    void engineSeamRebuilds() {
        CoreService* core = startCore();
        QVERIFY(core);
        startTrayMenu(nullptr, nullptr, {}, controllers_.app, controllers_.server, core);
        TrayMenu* t = trayMenu();
        QVERIFY(t);
        QTRY_COMPARE(t->builds(), 1);
        t->setLanguageSource([] { return QStringLiteral("en"); });
        refreshTrayMenu(core);
        QTRY_COMPARE(t->builds(), 2);
        QVERIFY(t->proxyPartShown());
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
