// The client's object graph as its composition root builds it: the real start-up run through
// ClientRoot, then each action that crosses from one page to another's service pressed once. A
// wire the root forgot fails here, not silently in the client.

#include "CoreTestKit.h"
#include "app/ClientRoot.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "base/ShellServices.h"
#include "data/ControllerRegistry.h"
#include "data/OrderPolls.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "data/SessionState.h"
#include "engine/CoreLibrary.h"
#include "engine/NodeOptimizer.h"
#include "platform/Screen.h"
#include "platform/UrlLauncher.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/TrayMenu.h"
#include "shell/kit/SupportChat.h"
#include "store/CheckoutController.h"
#include "store/StoreSetup.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/TestEnv.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <nlohmann/json.hpp>

Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TestDataDir;
using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace {
class FixedScreen : public ScreenInfo {
public:
    std::optional<int> primaryDisplayHeight() override { return 1080; }
};

const QString kEmail = QStringLiteral("a+b@kivo.test");
} // namespace

// The home and nodes tabs' controllers as the tab frame asks the root's page factory for them.
struct HomeTabStart {
    PageControllers& pages;
    HomeController* begin(QObject* host) const {
        return qobject_cast<HomeController*>(pages.forTab(PageControllers::Home, host));
    }
};
struct NodesTabStart {
    PageControllers& pages;
    NodesPageController* begin() const {
        return qobject_cast<NodesPageController*>(pages.forTab(PageControllers::Nodes, nullptr));
    }
    // The one the tab shows; none is made.
    NodesPageController* current() const { return registry().findExisting<NodesPageController>(); }
};

class TestClientGraph : public QObject {
    Q_OBJECT

    QTemporaryDir settingsDir_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<ClientRoot> root_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<AppStartup> startup_;
    RecordingUrlLauncher* launched_ = nullptr;

    PageControllers& pages() const { return *givenToQml<PageControllers>(engine_.get()); }
    std::optional<HomeTabStart> homeTab_;
    std::optional<NodesTabStart> nodesTab_;
    HomeTabStart* homeTab() { return &homeTab_.emplace(HomeTabStart{pages()}); }
    NodesTabStart* nodesTab() { return &nodesTab_.emplace(NodesTabStart{pages()}); }

    QString launchedUrl(int i) const { return launched_->launched[i].url.toString(QUrl::FullyEncoded); }
    QString expected(const std::optional<QString>& email) const {
        return QUrl(supportChatUrl(startup_->apiClient().settings(), email)).toString(QUrl::FullyEncoded);
    }

    // Waits for one sign-out to have run to its end.
    bool signedOutAgain() {
        return QTest::qWaitFor([] { return sessionState().signedOut() && !sessionState().signingOut(); },
                               10'000);
    }

private slots:
    void initTestCase() {
        // Settings with the chat's address, so every form of it is a web address.
        QFile settings(settingsDir_.filePath(QStringLiteral("kivovpn-settings.json")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        const Json written = {{"supportChatUrl", "https://chat.kivo.test/chat"},
                              {"supportChatWebsiteId", "site-1"},
                              {"officialSite", "https://www.kivo.test"},
                              {"secrets", Json::object()}};
        settings.write(QByteArray::fromStdString(written.dump()));
        settings.close();
        qputenv("KIVOVPN_SETTINGS", settings.fileName().toUtf8());
        // The start at login writes its entry here, not into the user's own folder.
        qputenv("XDG_CONFIG_HOME", settingsDir_.path().toUtf8());
        ScreenInfo::install(std::make_unique<FixedScreen>());
        data_ = std::make_unique<TestDataDir>();

        root_ = std::make_unique<ClientRoot>();
        engine_ = std::make_unique<QQmlApplicationEngine>();
        startup_ = std::make_unique<AppStartup>(engine_.get(), root_->shellWiring());
        root_->attach(*startup_);
        bool running = false;
        QSignalSpy ready(startup_.get(), &AppStartup::windowReady);
        runTask([&]() -> QCoro::Task<> { running = co_await startup_->run(); });
        QVERIFY(running);
        QVERIFY(ready.count() == 1 || ready.wait(5000));

        UserInfo info;
        info.email = kEmail;
        startup_->controllers().user->publishUserInfo(info);
    }

    void init() {
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        launched_ = launcher.get();
        UrlLauncher::install(std::move(launcher));
    }
    void cleanup() { UrlLauncher::install(nullptr); }

    void cleanupTestCase() {
        delete startup_->window();
        registry().clear();
        startup_.reset();
        engine_.reset();
        root_.reset();
        data_.reset();
        test::CoreControl(CoreLibrary::libraryPath()).reset();
    }

    // Every hook the root hands out is set: an empty one would be skipped without a word. The
    // upgrade's quit alone stays empty on purpose (the lifecycle's quitNow).
    void everyHookIsWired_data() {
        QTest::addColumn<bool>("wired");
        const HomeHooks h = root_->homeHooks();
        QTest::newRow("home.refreshAll") << bool(h.refreshAll);
        QTest::newRow("home.refreshPromotion") << bool(h.refreshPromotion);
        QTest::newRow("home.findFastestInGroup") << bool(h.findFastestInGroup);
        QTest::newRow("home.loadPingMaps") << bool(h.loadPingMaps);
        QTest::newRow("home.ensureInviteCode") << bool(h.ensureInviteCode);
        QTest::newRow("home.maybeShowNoticePopup") << bool(h.maybeShowNoticePopup);
        QTest::newRow("home.findPlansPage") << bool(h.findPlansPage);
        QTest::newRow("home.cancelOrderStatusTimer") << bool(h.cancelOrderStatusTimer);
        QTest::newRow("home.addTrayListener") << bool(h.addTrayListener);
        QTest::newRow("home.removeTrayListener") << bool(h.removeTrayListener);
        QTest::newRow("home.findNodesPage") << bool(h.findNodesPage);
        QTest::newRow("home.showInviteShareSheet") << bool(h.showInviteShareSheet);
        QTest::newRow("home.showInviteDialog") << bool(h.showInviteDialog);
        QTest::newRow("home.openSupportChat") << bool(h.openSupportChat);
        QTest::newRow("home.createResetTrafficOrder") << bool(h.createResetTrafficOrder);
        QTest::newRow("connection.loadNodes") << bool(h.connection.loadNodes);
        QTest::newRow("connection.checkNodeMaintenance") << bool(h.connection.checkNodeMaintenance);
        QTest::newRow("connection.nodeOptimizationRunning") << bool(h.connection.nodeOptimizationRunning);
        QTest::newRow("connection.switchTab") << bool(h.connection.switchTab);
        QTest::newRow("connection.refreshHome") << bool(h.connection.refreshHome);
        QTest::newRow("connection.notifyNodesPage") << bool(h.connection.notifyNodesPage);
        QTest::newRow("connection.openNodesPanel") << bool(h.connection.openNodesPanel);
        QTest::newRow("connection.showAndFocusWindow") << bool(h.connection.showAndFocusWindow);
        const ProfileHooks p = root_->profileHooks();
        QTest::newRow("profile.officialWebsite") << bool(p.officialWebsite);
        QTest::newRow("profile.disconnect") << bool(p.disconnect);
        QTest::newRow("profile.startDisconnect") << bool(p.startDisconnect);
        QTest::newRow("profile.signOut") << bool(p.signOut);
        // The shell's hooks are the root's own methods (one left out does not build): each object the
        // start-up made holds the root.
        ShellWiring* wiring = root_->shellWiring();
        FrameHooks* f = startup_->parts()->frame.hooks();
        QTest::newRow("frame.onWindowFocus") << (f && f == static_cast<FrameHooks*>(wiring));
        QTest::newRow("frame.onAppLifecycleChanged") << (f && f == static_cast<FrameHooks*>(wiring));
        UpgradeHooks* u = startup_->services().upgrade.hooks();
        QTest::newRow("upgrade.disconnect") << (u && u == static_cast<UpgradeHooks*>(wiring));
        QTest::newRow("upgrade.supportChatAddress") << (u && u == static_cast<UpgradeHooks*>(wiring));
        RootRouteHooks* r = givenToQml<ShellPages>(engine_.get())->rootRouteHooks();
        QTest::newRow("routes.paymentPending") << (r && r == static_cast<RootRouteHooks*>(wiring));
        QTest::newRow("routes.startPendingOrderCheck") << (r && r == static_cast<RootRouteHooks*>(wiring));
        QTest::newRow("routes.refreshHomeForced") << (r && r == static_cast<RootRouteHooks*>(wiring));
        const TrayProxyActions t = trayMenu()->proxyActions();
        QTest::newRow("tray.serverSelected") << bool(t.serverSelected);
        QTest::newRow("tray.ruleModeSelected") << bool(t.ruleModeSelected);
        QTest::newRow("tray.globalModeSelected") << bool(t.globalModeSelected);
    }
    void everyHookIsWired() {
        QFETCH(bool, wired);
        QVERIFY(wired);
    }

    // The support chat from its places: the home header, the profile tab, the upgrade dialog and
    // the purchase page open the signed-in form with the user's e-mail, the start page the guest
    // form.
    void supportChatFromEveryPlace() {
        auto* homeStart = homeTab();
        QVERIFY(homeStart);
        QPointer<HomeController> home = homeStart->begin(nullptr);
        QVERIFY(home);
        home->openSupportChat();
        QTRY_COMPARE(launched_->launched.size(), 1);
        QCOMPARE(launchedUrl(0), expected(kEmail));

        auto* profile = registry().find<ProfilePageController>();
        QVERIFY(profile);
        profile->openSupportChat();
        QTRY_COMPARE(launched_->launched.size(), 2);
        QCOMPARE(launchedUrl(1), expected(kEmail));

        startup_->services().upgrade.openSupportChat();
        QTRY_COMPARE(launched_->launched.size(), 3);
        QCOMPARE(launchedUrl(2), expected(kEmail));

        // The purchase page's controller over the store's parts, as the page factory makes it.
        CheckoutController(CheckoutController::Targets::from(StoreParts::from(*startup_->parts())))
            .openSupportChat();
        QTRY_COMPARE(launched_->launched.size(), 4);
        QCOMPARE(launchedUrl(3), expected(kEmail));

        auto* pages = givenToQml<ShellPages>(engine_.get());
        QVERIFY(pages);
        auto* splash = qobject_cast<SplashController*>(pages->forRoute(QStringLiteral("/")));
        QVERIFY(splash);
        splash->openGuestSupportChat();
        QTRY_COMPARE(launched_->launched.size(), 5);
        QCOMPARE(launchedUrl(4), expected(std::nullopt));
        QVERIFY(!launchedUrl(4).contains(QStringLiteral("user_email")));
    }

    // The reset sheet's buy button reaches the store's order: with no plan to reset it is refused
    // and the sheet is closed.
    void resetOrderFromTheHomeSheet() {
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QVERIFY(home);
        home->flags().setResetSheetOpen(true);
        QSignalSpy closes(home.data(), &HomeController::resetSheetCloseRequested);
        home->onBuyResetPressed();
        QTRY_COMPARE(closes.size(), 1);
    }

    // A payment pending on returning home: the route hooks the window's observer holds start the
    // order poll of the home page whose start made it current, and its ticks ask for the app's
    // trade number (none here, so the first one fails and clears the flag; the poll goes on).
    void pendingPaymentPollOnReturningHome() {
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        QCOMPARE(&startup_->parts()->flags, &home->flags());
        QVERIFY(!mainFrameOrderPoll(home->flags()));
        auto* pages = givenToQml<ShellPages>(engine_.get());
        QVERIFY(pages);

        home->flags().setPaymentPending(true);
        onRootRouteChange(QStringLiteral("/fullapp"), true, pages->rootRouteHooks());
        QPointer<OrderStatusPoll> poll = mainFrameOrderPoll(home->flags());
        QVERIFY(poll && poll->running());
        QTRY_VERIFY_WITH_TIMEOUT(!home->flags().paymentPending(), 20'000);
        QVERIFY(poll->running());
        poll->stop();

        // Nothing pending: the same return starts nothing.
        onRootRouteChange(QStringLiteral("/fullapp"), true, pages->rootRouteHooks());
        QVERIFY(!poll->running());
    }

    // A run of the scheduler the start-up made reaches the nodes page the page factory made: every
    // section is stamped now, so the run fetches nothing and only tells the views to rebuild.
    void schedulerRunRebuildsTheNodesPage() {
        runTask([]() -> QCoro::Task<> {
            const qint64 now = Clock::nowMs();
            for (const Pref<qint64>& stamp :
                 {pref::HOME_REFRESH_TIME, pref::NOTICE_REFRESH_TIME, pref::NODES_REFRESH_TIME,
                  pref::PLANS_REFRESH_TIME, pref::MY_REFRESH_TIME, pref::PROMOTION_REFRESH_TIME})
                co_await setPreference(stamp, now);
        });
        auto* nodesStart = nodesTab();
        QVERIFY(nodesStart);
        QPointer<NodesPageController> page = nodesStart->begin();
        QVERIFY(page);
        QTRY_VERIFY(!page->firstLoadPending()); // its own first build is done
        QSignalSpy rebuilt(page.data(), &NodesPageController::rebuilt);
        RefreshScheduler& scheduler = startup_->parts()->scheduler;
        runTask([&]() -> QCoro::Task<> { co_await scheduler.refreshAll(false, false); });
        QCOMPARE(rebuilt.size(), 1);
    }

    // The sign-out from the profile tab's logout and from an HTTP 403: each runs the one sign-out
    // to its end, which removes the signed-in page controllers.
    void signOutFromTheProfileAndA403() {
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started()); // its start leaves the session signed in
        QVERIFY(!sessionState().signedOut());
        auto* profile = registry().find<ProfilePageController>();
        QVERIFY(profile);
        profile->onLogoutTapped();
        QVERIFY(signedOutAgain());
        QVERIFY(!registry().findExisting<HomeController>());
        QVERIFY(!registry().findExisting<ProfilePageController>());

        home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        QVERIFY(sessionState().requestSignOut(QStringLiteral("login_expired")));
        QVERIFY(signedOutAgain());
        QVERIFY(!registry().findExisting<HomeController>());
    }

    // The sign-out from the backend's answers to the profile's refresh, over the dev backend: an
    // HTTP 403 for a sign-in it does not know, and a banned account for one it does. Each ends in
    // the one sign-out, which removes the signed-in page controllers.
    void signOutFromTheBackendsAnswers_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("banned");
        QTest::newRow("403 answer") << QStringLiteral("expired-token") << 0;
        QTest::newRow("banned account") << QStringLiteral("demo-token-0001") << 1;
    }
    void signOutFromTheBackendsAnswers() {
        QFETCH(QString, token);
        QFETCH(int, banned);
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started()); // its start leaves the session signed in
        QVERIFY(!sessionState().signedOut());

        // The start-up's own client, now over the dev backend.
        DevBackend backend(devSettingsPath(), demoDataPath());
        QVERIFY(backend.isRunning());
        ApiClient& api = startup_->apiClient();
        const InstallSettings before = api.settings();
        InstallSettings settings = devBackendSettings(backend);
        settings.supportChatUrl = before.supportChatUrl;
        settings.supportChatWebsiteId = before.supportChatWebsiteId;
        api.setSettings(settings);
        api.resetEndpoint();
        runTask([&]() -> QCoro::Task<> {
            co_await setStringPreference(pref::token, token);
            co_await setStringPreference(pref::auth_data, QStringLiteral("demo-auth-0001"));
        });
        if (banned) {
            const Json info = {{"email", "demo@kivo.test"},
                               {"transfer_enable", 107374182400LL},
                               {"banned", 1},
                               {"remind_expire", 0},
                               {"remind_traffic", 0},
                               {"balance", 0},
                               {"commission_balance", 0},
                               {"plan_id", 1},
                               {"uuid", "u"},
                               {"avatar_url", ""}};
            backend.script({{"path", "/api/v1/user/info"}, {"body", {{"data", info}}}, {"times", 100}});
        }

        auto* profile = registry().find<ProfilePageController>();
        QVERIFY(profile);
        spawn(profile->refreshProfile(true), QStringLiteral("refreshProfile"));
        QVERIFY(signedOutAgain());
        QVERIFY(!registry().findExisting<HomeController>());
        QVERIFY(!registry().findExisting<ProfilePageController>());

        api.setSettings(before);
        api.resetEndpoint();
    }

    // The nodes page's controller from the page factory is the root's: registered by its name,
    // started, showing the optimizer's progress, its optimize button reaching the optimizer (a
    // region without an English name ends the flow past its first step). The sign-out removes it
    // and the next ask makes a new one.
    void nodesPageFromTheRoot() {
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        auto* start = nodesTab();
        QVERIFY(start);
        QPointer<NodesPageController> page = start->begin();
        QVERIFY(page);
        QCOMPARE(start->current(), page.data());
        QCOMPARE(registry().findByName(QStringLiteral("NodesPageController")), page.data());
        QTRY_VERIFY(!page->firstLoadPending());
        auto* optimizer = registry().find<NodeOptimizer>();
        QVERIFY(optimizer);
        QCOMPARE(page->progress(), &optimizer->progress());

        page->onOptimizeNodeTapped(0, QStringLiteral("KT"));
        QCOMPARE(optimizer->progress().optimizingGroupKey(), QStringLiteral("KT"));
        QCOMPARE(optimizer->progress().statusText(), translate(QStringLiteral("fetching_ips")));
        QVERIFY(!optimizer->running());

        QVERIFY(sessionState().requestSignOut(QStringLiteral("login_expired")));
        QVERIFY(signedOutAgain());
        QTRY_VERIFY(!page);
        QPointer<NodesPageController> next = start->begin();
        QVERIFY(next);
        QCOMPARE(registry().findByName(QStringLiteral("NodesPageController")), next.data());
    }

    // One connection and one connection state for the process: every home the home tab starts,
    // the scheduler and the sign-out use the start-up's; the sign-out resets them, and the next
    // home starts over the same objects.
    void oneConnectionForTheProcess() {
        const AppParts& parts = *startup_->parts();
        QPointer<HomeController> home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        QCOMPARE(&home->flags(), &parts.flags);
        QCOMPARE(&home->connection(), &parts.connection);
        auto* scheduler = registry().find<RefreshScheduler>();
        QVERIFY(scheduler);
        QCOMPARE(scheduler->homeFlags(), &parts.flags);
        QSignalSpy asked(&parts.flags, &HomeFlags::disconnectRequested);
        emit scheduler->disconnectRequested(); // its plan and traffic checks reach the connection's flags
        QCOMPARE(asked.size(), 1);

        parts.flags.setNoticeIndex(2);
        parts.flags.setInviteLoading(true);
        registry().find<ProfilePageController>()->onLogoutTapped();
        QVERIFY(signedOutAgain());
        QTRY_VERIFY(!home);
        QCOMPARE(parts.flags.noticeIndex(), 0);
        QVERIFY(!parts.flags.inviteLoading());
        QVERIFY(!parts.flags.isSwitching());

        home = homeTab()->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        QCOMPARE(&home->flags(), &parts.flags);
        QCOMPARE(&home->connection(), &parts.connection);
    }

    // The one page factory the root gives the engine answers every page of the route table and the
    // tab frame with its controller, the registered one (the purchase page's and the frame's
    // making is the router's and the frame's tests' own: here they would replace the running ones).
    void everyPageGetsItsControllerFromTheRoot_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("controller");
        QTest::newRow("/") << QStringLiteral("/") << -1 << QStringLiteral("SplashController");
        QTest::newRow("/login") << QStringLiteral("/login") << -1 << QStringLiteral("LoginController");
        QTest::newRow("/register") << QStringLiteral("/register") << -1 << QStringLiteral("RegisterController");
        QTest::newRow("/forgotpassword") << QStringLiteral("/forgotpassword") << -1
                                         << QStringLiteral("ForgotPasswordController");
        QTest::newRow("/notification") << QStringLiteral("/notification") << -1
                                       << QStringLiteral("NoticesPageController");
        QTest::newRow("/errorpage") << QStringLiteral("/errorpage") << -1 << QString();
        QTest::newRow("home tab") << QString() << int(PageControllers::Home) << QStringLiteral("HomeController");
        QTest::newRow("nodes tab") << QString() << int(PageControllers::Nodes)
                                   << QStringLiteral("NodesPageController");
        QTest::newRow("plans tab") << QString() << int(PageControllers::Plans)
                                   << QStringLiteral("PlansPageController");
        QTest::newRow("profile tab") << QString() << int(PageControllers::Profile)
                                     << QStringLiteral("ProfilePageController");
    }
    void everyPageGetsItsControllerFromTheRoot() {
        QFETCH(QString, route);
        QFETCH(int, tab);
        QFETCH(QString, controller);
        QObject* given = tab < 0 ? pages().forRoute(route) : pages().forTab(tab, nullptr);
        if (controller.isEmpty()) {
            QVERIFY(!given);
            return;
        }
        QVERIFY(given);
        QCOMPARE(QString::fromLatin1(ControllerRegistry::keyOf(*given->metaObject())), controller);
        QCOMPARE(registry().findByName(controller), given);
    }
};

QTEST_MAIN(TestClientGraph)
#include "test_client_graph.moc"
