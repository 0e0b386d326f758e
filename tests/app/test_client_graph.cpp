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
#include "engine/NodeService.h"
#include "screens/nodes/NodesPageController.h"
#include "platform/Screen.h"
#include "platform/UrlLauncher.h"
#include "shell/Invitations.h"
#include "shell/MainFrameController.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/TrayMenu.h"
#include "shell/kit/SupportChat.h"
#include "store/CheckoutController.h"
#include "store/NoticesSetup.h"
#include "store/PlansPageController.h"
#include "store/StoreSetup.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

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
        // The home's shared flows are the ones the root made for the client: the dialogs' invitations
        // given to QML, the start-up's support chat, the store's reset order.
        const HomeController::Services& home = givenToQml<HomeStart>(engine_.get())->services();
        QTest::newRow("home.invitations") << (&home.invitations == givenToQml<Invitations>(engine_.get()));
        QTest::newRow("home.supportChat") << (&home.supportChat == &startup_->parts()->supportChat);
        QTest::newRow("home.resetOrders") << (&home.resetOrders == root_->resetOrders());
        QTest::newRow("home.work") << (&home.work == &root_->homeWork());
        // The shell's hooks are the root's own methods (one left out does not build): each object the
        // start-up made holds the root. So are the connection's asks of the pages.
        ShellWiring* wiring = root_->shellWiring();
        QTest::newRow("connection.pages")
            << (&startup_->parts()->connection.pages() == static_cast<ConnectionPages*>(root_.get()));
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

    // The header's invite button with a code known: the share sheet of the window's invitations
    // (the dialogs QML shows) is built for it.
    void inviteFromTheHomeHeader() {
        QPointer<HomeController> home = givenToQml<HomeStart>(engine_.get())->begin(nullptr);
        QVERIFY(home);
        auto* invitations = givenToQml<Invitations>(engine_.get());
        QVERIFY(invitations);
        UserController& user = *startup_->controllers().user;
        user.setInviteCode(QStringLiteral("INV-1"));
        QSignalSpy built(invitations, &Invitations::sheetChanged);
        home->onInviteTapped();
        QTRY_COMPARE(built.size(), 1);
        user.setInviteCode(std::nullopt);
    }

    // The home's start makes the plans page's controller, whose start loads the plans, so the plans
    // tab opens on them.
    void homeStartPreloadsThePlans() {
        registry().remove<PlansPageController>();
        QTRY_VERIFY(!registry().findExisting<PlansPageController>());
        QPointer<HomeController> home = givenToQml<HomeStart>(engine_.get())->begin(nullptr);
        QTRY_VERIFY(home && home->started());
        QVERIFY(registry().findExisting<PlansPageController>());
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
        auto* optimizer = &startup_->parts()->optimizer;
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

    // The tray follows the state the start-up made: the core's tray notice rebuilds its menu.
    void trayFollowsTheStartupsCore() {
        TrayMenu* tray = trayMenu();
        QVERIFY(tray);
        QTRY_VERIFY(tray->builds() > 0);
        const int before = tray->builds();
        emit startup_->parts()->core.trayStateChanged();
        QTRY_VERIFY(tray->builds() > before);
    }

    // The store's pages from the root's factories: the plans page the home's preload makes is the
    // one held by name (for the sign-out) and the one the scheduler's refresh reaches; the notices
    // page that refresh makes is the one the notification page gets.
    void storePagesFromTheRoot() {
        auto* store = givenToQml<StorePages>(engine_.get());
        QVERIFY(store);
        root_->homeWork().preloadPlans();
        QPointer<PlansPageController> plans = registry().findExisting<PlansPageController>();
        QVERIFY(plans);
        QCOMPARE(store->plansPageController(), plans.data());
        QTRY_VERIFY_WITH_TIMEOUT(!plans->isFirstLoad(), 20'000);
        QSignalSpy refreshed(plans.data(), &PlansPageController::selectedPeriodIndexChanged);
        runTask([&]() -> QCoro::Task<> { co_await root_->refreshPlansPage(false); });
        QCOMPARE(refreshed.size(), 1);

        registry().remove<NoticesPageController>(); // one an earlier run made
        QVERIFY(!registry().findExisting<NoticesPageController>());
        runTask([&]() -> QCoro::Task<> { co_await root_->refreshNoticesPage(false); });
        QPointer<NoticesPageController> notices = registry().findExisting<NoticesPageController>();
        QVERIFY(notices);
        QCOMPARE(givenToQml<NoticesPages>(engine_.get())->begin(), notices.data());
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
        auto* scheduler = &parts.scheduler;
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

    // What the start-up's connection asks of its neighbours, each pressed once: the tray's nodes
    // item (the window, the frame's tab, the group's panel), a node picked (the nodes page's
    // rebuild), the quick home refresh (the scheduler's, over the dev backend), and a connect press
    // while the optimizer runs, with a selected node nobody can test and with no groups (the real
    // optimizer and node service answer). A neighbour left idle fails its row.
    void connectionReachesItsNeighbours_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("tray's nodes item shows the window") << QStringLiteral("window");
        QTest::newRow("tray's nodes item switches to the nodes tab") << QStringLiteral("tab");
        QTest::newRow("tray's nodes item opens the group's panel") << QStringLiteral("panel");
        QTest::newRow("a node picked rebuilds the nodes page") << QStringLiteral("rebuild");
        QTest::newRow("the quick home refresh is the scheduler's") << QStringLiteral("refresh");
        QTest::newRow("a connect while the optimizer runs is refused") << QStringLiteral("optimizing");
        QTest::newRow("a connect tests the selected node first") << QStringLiteral("nodeCheck");
        QTest::newRow("a connect with no groups loads the nodes") << QStringLiteral("nodeLoad");
    }
    void connectionReachesItsNeighbours() {
        QFETCH(QString, step);
        const AppParts& parts = *startup_->parts();
        Connection& connection = parts.connection;
        AppController* app = parts.controllers.app;
        QVERIFY(!app->connected());
        QPointer<HomeController> home = givenToQml<HomeStart>(engine_.get())->begin(nullptr);
        QTRY_VERIFY(home && home->started()); // its start leaves the session signed in
        home->endStartupPhase();
        QPointer<MainFrameController> frame = qobject_cast<MainFrameController*>(parts.frame.begin());
        QVERIFY(frame);
        QPointer<NodesPageController> page = nodesTab()->begin();
        QVERIFY(page);
        QTRY_VERIFY(!page->firstLoadPending());
        // Two groups; the selected node has no record, so its test answers at once that it cannot
        // be connected.
        parts.controllers.server->setGroups({{QStringLiteral("HK"), {QStringLiteral("graph-a")}},
                                             {QStringLiteral("JP"), {QStringLiteral("graph-b")}}});
        app->setSelectedGroupIndex(1);
        app->setSelectedNodeIndex(0);
        // Traffic left whatever an earlier refresh brought.
        UserInfo info;
        info.email = kEmail;
        info.transfer_enable = qint64(1) << 50;
        startup_->controllers().user->publishUserInfo(info);
        RecordedMessages messages;
        QSignalSpy rebuilt(page.data(), &NodesPageController::rebuilt);
        const auto shown = [&messages](const char* key) {
            return messages.texts().contains(translate(QString::fromLatin1(key)));
        };
        const auto all = [&messages] { return messages.texts().join(QLatin1Char('|')).toUtf8(); };

        if (step == QLatin1String("window") || step == QLatin1String("tab") || step == QLatin1String("panel")) {
            startup_->window()->hide();
            runTask([&]() -> QCoro::Task<> { co_await connection.onTrayProxyItemClicked(QStringLiteral("agon")); });
            if (step == QLatin1String("window")) QVERIFY(startup_->window()->isVisible());
            if (step == QLatin1String("tab")) QTRY_COMPARE(frame->tabIndex(), 1);
            if (step == QLatin1String("panel")) QCOMPARE(page->openPanel(), 1);
        } else if (step == QLatin1String("rebuild")) {
            runTask([&]() -> QCoro::Task<> { co_await connection.selectNode(0, 0); });
            QCOMPARE(rebuilt.size(), 1);
        } else if (step == QLatin1String("refresh")) {
            DevBackend backend(devSettingsPath(), demoDataPath());
            QVERIFY(backend.isRunning());
            ApiClient& api = startup_->apiClient();
            const InstallSettings before = api.settings();
            api.setSettings(devBackendSettings(backend));
            api.resetEndpoint();
            runTask([]() -> QCoro::Task<> {
                co_await setStringPreference(pref::token, QStringLiteral("demo-token-0001"));
                co_await setStringPreference(pref::auth_data, QStringLiteral("demo-auth-0001"));
            });
            QSignalSpy refreshing(&parts.flags, &HomeFlags::isRefreshingChanged);
            runTask([&]() -> QCoro::Task<> { co_await connection.pages().refreshHome(true); });
            QCOMPARE(refreshing.size(), 2); // on, and off at its end
            int fetched = 0;
            for (const auto& entry : backend.requestLog())
                if (entry.value("path", "").find("/api/v1/user/getSubscribe") != std::string::npos) ++fetched;
            QVERIFY(fetched >= 1);
            api.setSettings(before);
            api.resetEndpoint();
        } else if (step == QLatin1String("optimizing")) {
            NodeOptimizer* optimizer = &parts.optimizer;
            QVERIFY(optimizer);
            bool release = false;
            optimizer->steps().fetchOptimizeIps = [&release](QString) -> QCoro::Task<QStringList> {
                while (!release)
                    co_await Clock::sleepFor(std::chrono::milliseconds(20));
                co_return QStringList{};
            };
            optimizer->onOptimizeNodeTapped(1, QStringLiteral("JP"));
            QVERIFY(optimizer->running());
            runTask([&]() -> QCoro::Task<> { co_await connection.onConnectPressed(); });
            QVERIFY2(shown("connect_reject_speed_test_loading"), all().constData());
            release = true;
            QTRY_VERIFY(!optimizer->running());
            optimizer->steps().fetchOptimizeIps = {};
        } else if (step == QLatin1String("nodeCheck")) {
            runTask([&]() -> QCoro::Task<> { co_await connection.onConnectPressed(); });
            QVERIFY2(shown("refuse_connect_reason_no_online_server_in_group"), all().constData());
        } else if (step == QLatin1String("nodeLoad")) {
            // No backend answers: the load ends at once without groups, and the press refuses.
            parts.controllers.server->setGroups({});
            QSignalSpy loading(&parts.nodes, &NodeService::nodesLoadingChanged);
            runTask([&]() -> QCoro::Task<> { co_await connection.onConnectPressed(); });
            QCOMPARE(loading.size(), 2); // on, and off at its end
            QVERIFY2(shown("node_load_failed"), all().constData());
        }
        QVERIFY(!app->connected());

        startup_->window()->show();
        registry().remove<MainFrameController>(); // the frame goes as with its route
        parts.controllers.server->setGroups({});
        app->setSelectedGroupIndex(0);
    }
};

QTEST_MAIN(TestClientGraph)
#include "test_client_graph.moc"
