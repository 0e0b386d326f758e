// The home controller: its start in the fixed order with the first-open and tour handling, a start
// whose steps fail, the capture an earlier run left behind (against the fake registry), the
// notice ticker, the timers across a sign-out, resume and focus, and a sign-out in the middle of
// a connect.

#include "HomeServicesKit.h"
#include "HomeTestKit.h"
#include "base/Clock.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "data/SessionState.h"
#include "engine/SystemProxyCapture.h"
#include "screens/home/HomeController.h"
#include "support/KeptNodesSteps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFloat16>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kivo;
using namespace kivo::test;

namespace {

struct HomeHookLog {
    QList<QPair<bool, bool>> refreshAll;
    QStringList order; // refreshHome, refreshPromotion, fastest, tour, ...
    QStringList fastestGroups;
    std::optional<int> fastestAnswer = 1;
    int pingMapLoads = 0;
    int inviteCodes = 0;
    int noticePopups = 0;
    int plansPages = 0;
    int orderPollsCancelled = 0;
    bool failing = false;
    QHash<QObject*, std::function<void(const QString&)>> trayListeners;
    QElapsedTimer sinceListening; // from the tray registration, the start's last step but one
};

// What the home asks of the rest, recorded: the tab switch and nodes page as the connection's
// neighbours record them, the rest in the log.
class RecordingHomeWork final : public HomeWork {
public:
    RecordingHomeWork(HomeHookLog& log, HookLog& connection)
        : log_(log)
        , connection_(connection) {}
    QCoro::Task<> refreshAll(bool bypassCache, bool forceAll) override {
        log_.refreshAll << qMakePair(bypassCache, forceAll);
        if (log_.failing) throw std::runtime_error("the backend is away");
        co_return;
    }
    QCoro::Task<> refreshHome(bool force) override {
        log_.order << QStringLiteral("refreshHome %1").arg(force);
        co_return;
    }
    QCoro::Task<> refreshPromotion() override {
        log_.order << QStringLiteral("refreshPromotion");
        co_return;
    }
    QCoro::Task<std::optional<int>> findFastestInGroup(QString group) override {
        log_.fastestGroups << group;
        log_.order << QStringLiteral("fastest");
        co_await Clock::sleepFor(std::chrono::milliseconds(500));
        if (log_.failing) throw std::runtime_error("no answer");
        co_return log_.fastestAnswer;
    }
    QCoro::Task<> loadPingMaps() override {
        ++log_.pingMapLoads;
        if (log_.failing) throw std::runtime_error("corrupt latency map");
        co_return;
    }
    QCoro::Task<> switchTab(int tab) override { return connection_.switchTab(tab); }
    void openNodesPanel(int panel) override { connection_.openNodesPanel(panel); }
    void notifyNodesPage() override { connection_.notifyNodesPage(); }
    void prepareNodesPage() override {}
    void preloadPlans() override { ++log_.plansPages; }
    void cancelOrderStatusTimer() override { ++log_.orderPollsCancelled; }
    void listenToTray(HomeController& home) override {
        QPointer<HomeController> self(&home);
        log_.trayListeners.insert(&home, [self](const QString& key) {
            if (self) self->onTrayProxyItemClicked(key);
        });
        log_.sinceListening.start();
    }
    void stopListeningToTray(HomeController& home) override { log_.trayListeners.remove(&home); }

private:
    HomeHookLog& log_;
    RecordingNeighbours connection_;
};

// Registered, as the composition root registers the home tab's: that runs its start.
HomeController* startHomeController(QObject* page, HomeController::Targets targets, HomeFlags& flags,
                                    Connection& connection, HomeController::Services services) {
    return registry().put<HomeController>(
        new HomeController(page, std::move(targets), flags, connection, services));
}

NoticeInfo notice(qint64 id) {
    NoticeInfo n;
    n.id = id;
    n.title = QStringLiteral("n%1").arg(id);
    return n;
}

} // namespace

class HomeControllerTest : public QObject {
    Q_OBJECT

private:
    HomeWorld w_;
    HomeHookLog log_;
    int tours_ = 0;
    // The app-wide flags and connection the home controllers are built over.
    std::unique_ptr<HomeFlags> flags_;
    std::unique_ptr<Connection> connection_;

    // What the sign-out does to the home: its controller removed, the connection and the flags reset.
    bool signOutHome() {
        const bool removed = registry().remove<HomeController>();
        connection_->reset();
        flags_->reset();
        return removed;
    }

    // The home's services: the work recorded, the client's own invitations (the user has a code, so
    // each ensure is one run), a reset order and a support chat that these tests do not press.
    std::unique_ptr<RecordingHomeWork> work_;
    std::unique_ptr<HomeServicesKit> services_;

    HomeController::Services hooks() { return services_->over(*work_); }

    HomeController* startHome() {
        auto* home = new HomeController(nullptr,
                                        {w_.app.get(), w_.core.get(), w_.servers.get(), w_.user.get(),
                                         w_.subscribe.get(), w_.notices.get()},
                                        *flags_, *connection_, hooks());
        connect(home, &HomeController::noticePopupDue, this, [this] { ++log_.noticePopups; });
        connect(home, &HomeController::homeTourRequested, this, [this] {
            ++tours_;
            log_.order << QStringLiteral("tour");
        });
        registry().put<HomeController>(home);
        return home;
    }
    HomeController* startedHome() {
        HomeController* home = startHome();
        [&] { QTRY_VERIFY(home->started()); }();
        return home;
    }
    void setStored(const char* key, QVariant value) {
        runTask([&]() -> QCoro::Task<> { co_await setPreference(QString::fromLatin1(key), value); });
    }
    std::optional<bool> stored(const char* key) { return prefBool(QString::fromLatin1(key)); }
    // The start's refreshes of all sections: the 60 s tick's unforced ones left out (on a loaded
    // machine a scaled minute passes quickly).
    QList<QPair<bool, bool>> startRefreshes() const {
        QList<QPair<bool, bool>> out;
        for (const auto& r : log_.refreshAll)
            if (r != qMakePair(true, false)) out << r;
        return out;
    }
    void clickTray(const QString& key) {
        for (const auto& listener : log_.trayListeners)
            listener(key);
    }

private slots:
    void initTestCase() { w_.initTestCase(); }
    void init() {
        w_.init();
        flags_ = std::make_unique<HomeFlags>();
        connection_ = w_.connection(flags_.get());
        log_ = HomeHookLog{};
        work_ = std::make_unique<RecordingHomeWork>(log_, w_.hookLog);
        w_.user->setInviteCode(QStringLiteral("INV-1"));
        services_ = std::make_unique<HomeServicesKit>(w_.user.get());
        connect(&services_->invitations, &Invitations::runFinished, this, [this] { ++log_.inviteCodes; });
        tours_ = 0;
        sessionState().setSignedOut(true);
    }
    void cleanup() {
        registry().clear();
        services_.reset();
        work_.reset();
        connection_.reset();
        flags_.reset();
        w_.cleanup();
    }

    // The first start after installation: one refresh from stored copies, the fastest node of the
    // selected group, the tour 100 ms after that search, both keys stored false, no refetch.
    void firstStart() {
        QList<bool> starting;
        qint64 phaseEndedAfter = -1;
        HomeController* home = startHome();
        QList<int> phaseTimers;
        connect(&home->flags(), &HomeFlags::isStartingChanged, this, [&] {
            starting << home->flags().isStarting();
            if (home->flags().isStarting()) return;
            phaseEndedAfter = log_.sinceListening.elapsed();
            // The one-shot that ends the phase has just fired: its interval is the phase's length.
            for (const QTimer* t : home->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
                if (t->isSingleShot() && !t->isActive()) phaseTimers << t->interval();
        });
        QVERIFY(home->flags().isStarting());
        QVERIFY(home->noticeTickerTimer());
        QTRY_VERIFY(home->started());
        QCOMPARE(startRefreshes(), (QList<QPair<bool, bool>>{{false, true}}));
        QCOMPARE(log_.fastestGroups, QStringList{QStringLiteral("HK")});
        QCOMPARE(w_.app->selectedNodeIndex(), 1);
        QTRY_COMPARE(tours_, 1);
        QCOMPARE(log_.order, (QStringList{QStringLiteral("fastest"), QStringLiteral("tour")}));
        QVERIFY(!w_.app->tourPending());
        QCOMPARE(stored(pref::IS_FIRST_OPEN), std::optional<bool>(false));
        QCOMPARE(stored(pref::FIRST_TIME_OPEN_HOME), std::optional<bool>(false));
        QVERIFY(!home->flags().isDataLoading());
        QVERIFY(!home->flags().isRefreshing());
        QVERIFY(!sessionState().signedOut());
        QVERIFY(home->autoRefreshTimer() && home->autoRefreshTimer()->isActive());
        QCOMPARE(log_.pingMapLoads, 1);
        QCOMPARE(log_.inviteCodes, 1);
        QCOMPARE(log_.plansPages, 1);
        QCOMPARE(log_.trayListeners.size(), 1);
        QVERIFY(w_.trayRebuilds >= 1);
        // No mode was stored: global routing, TUN capture.
        QVERIFY(!w_.app->ruleMode());
        QVERIFY(w_.app->tunMode());
        // The start phase ends 6 s after the start, never before (the timer is precise).
        QTRY_COMPARE(starting, QList<bool>{false});
        QVERIFY(phaseEndedAfter >= Clock::scaled(std::chrono::milliseconds(6000)));
        QVERIFY(phaseTimers.contains(Clock::scaled(std::chrono::milliseconds(6000))));
        QCOMPARE(startRefreshes().size(), 1);
        // The 60 s tick refetches the sections whose window has passed.
        QCOMPARE(home->autoRefreshTimer()->interval(), Clock::scaled(std::chrono::milliseconds(60'000)));
        QTRY_VERIFY(log_.refreshAll.contains(qMakePair(true, false)));
    }

    // The TUN warning's "never_show_again": the key stored, and one switch that connects.
    void tunWarningNeverShowAgainConnectsOnce() {
        setStored(pref::IS_FIRST_OPEN, false);
        setStored(pref::FIRST_TIME_OPEN_HOME, false);
        HomeController* home = startedHome();
        QVERIFY(w_.app->tunMode());
        int switches = 0;
        connect(&home->flags(), &HomeFlags::isSwitchingChanged, this, [&] { switches += home->flags().isSwitching() ? 1 : 0; });
        home->onTunWarningNeverShowAgain();
        QTRY_VERIFY(w_.app->connected());
        QTRY_VERIFY(!home->flags().isSwitching());
        QCOMPARE(switches, 1);
        QTRY_COMPARE(stored(pref::NEVER_SHOW_TUN_WARN), std::optional<bool>(true));
    }

    // The same button while the node is tested: the key stored, no switch.
    void tunWarningNeverShowAgainWaitsForTheNodeTest() {
        setStored(pref::IS_FIRST_OPEN, false);
        setStored(pref::FIRST_TIME_OPEN_HOME, false);
        HomeController* home = startedHome();
        home->flags().setIsCheckingServers(true);
        home->onTunWarningNeverShowAgain();
        QVERIFY(!home->flags().isSwitching());
        QCOMPARE(w_.messages->keys(), QStringList{QStringLiteral("refuse_reason_loading")});
        QTRY_COMPARE(stored(pref::NEVER_SHOW_TUN_WARN), std::optional<bool>(true));
        QVERIFY(!w_.app->connected());
    }

    void laterStart() {
        setStored(pref::IS_FIRST_OPEN, false);
        setStored(pref::FIRST_TIME_OPEN_HOME, false);
        setStored(pref::SELECT_SERVER_MODE, true);
        setStored(pref::TUN_MODE, false);
        HomeController* home = startedHome();
        QCOMPARE(startRefreshes(), (QList<QPair<bool, bool>>{{false, true}, {true, true}}));
        QVERIFY(log_.fastestGroups.isEmpty());
        QVERIFY(!w_.app->tourPending());
        QTest::qWait(20);
        QCOMPARE(tours_, 0);
        QVERIFY(w_.app->ruleMode());
        QVERIFY(!w_.app->tunMode());
        QVERIFY(!home->flags().isDataLoading());
    }

    // No groups yet, or a selected group beyond them: no node is chosen, the tour runs all the same.
    void firstStartWithoutAGroupToSearch_data() {
        QTest::addColumn<bool>("noGroups");
        QTest::newRow("no groups") << true;
        QTest::newRow("selected group beyond them") << false;
    }
    void firstStartWithoutAGroupToSearch() {
        QFETCH(bool, noGroups);
        if (noGroups)
            w_.servers->setGroups({});
        else
            w_.app->setSelectedGroupIndex(1);
        startedHome();
        QVERIFY(log_.fastestGroups.isEmpty());
        QCOMPARE(w_.app->selectedNodeIndex(), 0);
        QTRY_COMPARE(tours_, 1);
    }

    // Every awaited step fails: the start still ends with the flags cleared, the timers running
    // and the tray listening.
    void failingStepsDoNotStopTheStart() {
        log_.failing = true;
        HomeController* home = startedHome();
        QVERIFY(!home->flags().isDataLoading());
        QVERIFY(!home->flags().isRefreshing());
        QVERIFY(!sessionState().signedOut());
        QVERIFY(home->autoRefreshTimer() && home->autoRefreshTimer()->isActive());
        QVERIFY(home->noticeTickerTimer() && home->noticeTickerTimer()->isActive());
        QCOMPARE(log_.trayListeners.size(), 1);
        QCOMPARE(log_.pingMapLoads, 1);
        QCOMPARE(w_.app->selectedNodeIndex(), 0);
        QTRY_COMPARE(tours_, 1);
        QTRY_VERIFY(!home->flags().isStarting());
    }

    // A capture left by an earlier run: our proxy is cleared; a proxy the user set since stays and
    // only the flag goes.
    void captureLeftBehind_data() {
        QTest::addColumn<QString>("left");
        QTest::newRow("our proxy") << "ours";
        // A profile applied since leaves the core's HTTP port 0 until the next connect's port
        // check: the proxy on the port the earlier run set is still ours.
        QTest::newRow("our proxy, the core's port 0 since") << "ours, port 0";
        QTest::newRow("a proxy the user set since") << "foreign";
        QTest::newRow("a TUN capture") << "tun";
    }
    void captureLeftBehind() {
        QFETCH(QString, left);
        const QString foreign = QStringLiteral("proxy.corp.example:8080");
        if (left == QLatin1String("tun")) {
            runTask([this]() -> QCoro::Task<> { co_await w_.core->setSystemProxyFlag(true); });
        } else {
            runTask([this]() -> QCoro::Task<> { co_await enableSystemProxy(*w_.core); });
            QVERIFY(QFile::exists(savedUserProxySettingPath()));
        }
        if (left == QLatin1String("ours, port 0")) {
            runTask([this]() -> QCoro::Task<> {
                co_await w_.core->patchCoreConfig(QStringLiteral("port"), 0);
                co_await w_.core->refreshCoreState();
            });
            QCOMPARE(w_.core->generalConfig()->port, std::optional<qint64>(0));
        }
        if (left == QLatin1String("foreign")) {
            w_.regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), foreign);
            w_.regSet(QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"),
                      QStringLiteral("*.corp.example"));
        }
        QVERIFY(w_.core->captureOn());
        w_.clearLogs();
        startedHome();
        const Json regRuns = w_.fakeLog("reg");
        QVERIFY(!w_.core->captureOn());
        QCOMPARE(stored(pref::system_proxy), std::optional<bool>(false));
        QVERIFY(!w_.app->connected());
        if (left == QLatin1String("foreign")) {
            QCOMPARE(w_.regValue(QStringLiteral("ProxyServer")), std::optional<QString>(foreign));
            QCOMPARE(w_.regValue(QStringLiteral("ProxyEnable")),
                     std::optional<QString>(QStringLiteral("0x1")));
            QCOMPARE(w_.regValue(QStringLiteral("ProxyOverride")),
                     std::optional<QString>(QStringLiteral("*.corp.example")));
            // The older saved setting does not come back over it later.
            QVERIFY(!QFile::exists(savedUserProxySettingPath()));
        } else {
            QVERIFY(w_.userSettingBack());
        }
        // Not ours: the start only read the setting (its two `reg` queries).
        if (!left.startsWith(QLatin1String("ours"))) {
            QCOMPARE(int(regRuns.size()), 2);
            for (const auto& run : regRuns)
                QCOMPARE(run["args"][0], Json("query"));
        }
    }

    void noticeTicker() {
        HomeController* home = startedHome();
        QCOMPARE(home->flags().noticeIndex(), 0);
        home->advanceNoticeTicker();
        QCOMPARE(home->flags().noticeIndex(), 0);
        w_.notices->setUnreadNotices({notice(1), notice(2), notice(3)});
        QList<int> seen;
        for (int i = 0; i < 4; ++i) {
            home->advanceNoticeTicker();
            seen << home->flags().noticeIndex();
        }
        QCOMPARE(seen, (QList<int>{1, 2, 0, 1}));
        home->advanceNoticeTicker();
        w_.notices->setUnreadNotices({notice(1)});
        home->advanceNoticeTicker();
        QCOMPARE(home->flags().noticeIndex(), 0);
        // And the 5 s timer drives it.
        w_.notices->setUnreadNotices({notice(1), notice(2)});
        QTRY_COMPARE(home->flags().noticeIndex(), 1);
    }

    // In the 6 s after the start ended (real seconds here, so the window cannot pass unseen).
    void pressDuringTheStartPhaseIsRefused() {
        setStored(pref::FIRST_TIME_OPEN_HOME, false);
        Clock::setTimeScale(1.0);
        HomeController* home = startedHome();
        QVERIFY(home->flags().isStarting());
        home->onConnectPressed();
        QTRY_COMPARE(w_.messages->keys(), QStringList{QStringLiteral("refuse_reason_loading")});
        Clock::setTimeScale(0.001);
        QVERIFY(!home->flags().isSwitching());
        QCOMPARE(w_.hookLog.maintenanceChecks, 0);
    }

    // The phase's edges on the real clock: a press 5.9 s after the start ended is refused, one at
    // 6.1 s is taken (a coarse timer ended the phase anywhere from 5.7 s to 6.3 s).
    void pressAtTheStartPhaseEdges() {
        setStored(pref::FIRST_TIME_OPEN_HOME, false);
        Clock::setTimeScale(1.0);
        qint64 phaseEndedAfter = -1;
        HomeController* home = startHome();
        connect(&home->flags(), &HomeFlags::isStartingChanged, this, [&] {
            if (!home->flags().isStarting()) phaseEndedAfter = log_.sinceListening.elapsed();
        });
        QTRY_VERIFY(home->started());
        const auto pressAt = [&](qint64 ms) {
            while (log_.sinceListening.elapsed() < ms)
                QTest::qWait(int(std::min<qint64>(ms - log_.sinceListening.elapsed(), 50)));
            home->onConnectPressed();
        };
        pressAt(5900);
        QTRY_COMPARE(w_.messages->keys(), QStringList{QStringLiteral("refuse_reason_loading")});
        QCOMPARE(w_.hookLog.maintenanceChecks, 0);
        pressAt(6100);
        QTRY_VERIFY2_WITH_TIMEOUT(w_.hookLog.maintenanceChecks == 1,
                                  qPrintable(QStringLiteral("starting %1, ended after %2 ms, messages %3")
                                                 .arg(home->flags().isStarting())
                                                 .arg(phaseEndedAfter)
                                                 .arg(w_.messages->keys().join(u','))),
                                  30000);
        Clock::setTimeScale(0.001);
        QCOMPARE(w_.messages->keys().count(QStringLiteral("refuse_reason_loading")), 1);
        // A precise timer never fires early.
        QVERIFY(phaseEndedAfter >= 6000);
    }

    void formatConnectedTime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00:00";
        QTest::newRow("59") << qint64(59) << "00:00:59";
        QTest::newRow("3661") << qint64(3661) << "01:01:01";
        QTest::newRow("a day less a second") << qint64(86399) << "23:59:59";
        QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
    }
    void formatConnectedTime() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(HomeController::formatConnectedTime(seconds), text);
    }

    // On resume the counter shows the whole seconds since the connection started, whatever the
    // 1 s counter had reached.
    void resumeShowsTheTimeSinceTheStamp() {
        HomeController* home = startedHome();
        QVERIFY(w_.app->flipConnectedState());
        const auto stamp = prefInt(QString::fromLatin1(pref::CONNECT_TIMESTAMP));
        QVERIFY(stamp);
        QCOMPARE(*stamp, w_.app->connectStartMs());
        Clock::setFixedNowMs(*stamp + 3'661'500);
        home->onAppResumed(Qt::ApplicationInactive);
        QCOMPARE(log_.noticePopups, 0);
        home->onAppResumed(Qt::ApplicationActive);
        Clock::setFixedNowMs(std::nullopt);
        QCOMPARE(w_.app->connectedSeconds(), 3661);
        QCOMPARE(HomeController::formatConnectedTime(w_.app->connectedSeconds()), QStringLiteral("01:01:01"));
        QCOMPARE(log_.noticePopups, 1);
        QVERIFY(!w_.app->flipConnectedState());
        QVERIFY(!prefInt(QString::fromLatin1(pref::CONNECT_TIMESTAMP)));
    }

    void resumeAndFocusRefresh() {
        HomeController* home = startedHome();
        log_.order.clear();
        home->onAppLifecycleChanged(Qt::ApplicationHidden);
        QVERIFY(log_.order.isEmpty());
        home->onAppLifecycleChanged(Qt::ApplicationActive);
        home->onWindowFocus();
        QCOMPARE(log_.order,
                 (QStringList{QStringLiteral("refreshHome 0"), QStringLiteral("refreshPromotion"),
                              QStringLiteral("refreshHome 0"), QStringLiteral("refreshPromotion")}));
    }

    // After a sign-out and a new sign-in one controller listens: one of each timer, and a tray
    // click is handled once.
    void signOutAndSignInAgain() {
        QPointer<HomeController> first = startedHome();
        QPointer<QTimer> firstTicker = first->noticeTickerTimer();
        QCOMPARE(registry().find<HomeController>(), first.data());
        QVERIFY(signOutHome());
        QCOMPARE(log_.orderPollsCancelled, 1);
        QVERIFY(log_.trayListeners.isEmpty());
        QTRY_VERIFY(!first);
        QVERIFY(!firstTicker);
        QVERIFY(!registry().find<HomeController>());

        HomeController* second = startedHome();
        QCOMPARE(log_.trayListeners.size(), 1);
        // The ticker, the 60 s refresh and the 6 s end of the start phase.
        QTRY_COMPARE(second->findChildren<QTimer*>().size(), 3);
        second->endStartupPhase();
        clickTray(QStringLiteral("atm"));
        QTRY_VERIFY(!w_.app->tunMode());
        QTest::qWait(20);
        QVERIFY(!w_.app->tunMode());
    }

    // The sign-out deletes the controller and resets the connection while a system-proxy connect
    // has set the proxy: the flow ends, and the proxy it set is taken back.
    void deletedInTheMiddleOfAConnect() {
        QPointer<HomeController> home = startedHome();
        w_.app->setTunMode(false);
        w_.proxySwitch->set({
            [this](CoreService& s) -> QCoro::Task<> {
                co_await enableSystemProxy(s);
                signOutHome();
                co_await Clock::sleepFor(std::chrono::milliseconds(20'000));
            },
            [](CoreService& s) -> QCoro::Task<> { co_await disableSystemProxy(s); },
        });
        home->endStartupPhase();
        home->toggleConnection();
        QTRY_VERIFY(!home);
        QTRY_VERIFY(w_.userSettingBack());
        QTRY_VERIFY(!w_.core->captureOn());
        QVERIFY(!w_.app->connected());
    }

    // Built as the home page builds it, over the app-wide flags the scheduler writes: two disconnect
    // requests through the flags (the scheduler's plan and traffic checks) turn the connection off
    // once, and the flags and the connection stay for the next home once the controller is gone.
    void startedOverTheFlagsTheSchedulerWrites() {
        auto& r = registry();
        r.putShared<AppController>(w_.app.get());
        r.putShared<CoreService>(w_.core.get());
        r.putShared<ServerController>(w_.servers.get());
        r.putShared<UserController>(w_.user.get());
        r.putShared<SubscribeController>(w_.subscribe.get());
        r.putShared<NoticeController>(w_.notices.get());
        AppControllers set;
        set.app = w_.app.get();
        set.user = w_.user.get();
        set.subscribe = w_.subscribe.get();
        set.server = w_.servers.get();
        set.notice = w_.notices.get();
        KeptNodesSteps steps(set.server);
        auto* scheduler = r.put(new RefreshScheduler(set, nullptr, steps, flags_.get()));
        // recorded refreshes: no backend here
        QPointer<HomeController> home =
            startHomeController(nullptr,
                                {w_.app.get(), w_.core.get(), w_.servers.get(), w_.user.get(),
                                 w_.subscribe.get(), w_.notices.get()},
                                *flags_, *connection_, hooks());
        QCOMPARE(r.find<HomeController>(), home.data());
        QCOMPARE(scheduler->homeFlags(), &home->flags());
        QTRY_VERIFY(home->started());
        QCOMPARE(startRefreshes(), (QList<QPair<bool, bool>>{{false, true}}));

        home->endStartupPhase();
        w_.app->setTunMode(false);
        bool ok = false;
        runTask([&]() -> QCoro::Task<> { ok = co_await home->connection().toggleConnection(); });
        QVERIFY(ok && w_.app->connected());
        int flips = 0;
        connect(w_.app.get(), &AppController::connectedChanged, this, [&] { ++flips; });
        flags_->startDisconnect(QStringLiteral("plan expired"));
        flags_->startDisconnect(QStringLiteral("traffic used up"));
        QTRY_VERIFY(!w_.app->connected());
        QTRY_VERIFY(!home->flags().isSwitching());
        QCOMPARE(flips, 1);

        QVERIFY(signOutHome());
        QTRY_VERIFY(!home);
        QCOMPARE(scheduler->homeFlags(), flags_.get());
        QPointer<HomeController> next =
            startHomeController(nullptr,
                                {w_.app.get(), w_.core.get(), w_.servers.get(), w_.user.get(),
                                 w_.subscribe.get(), w_.notices.get()},
                                *flags_, *connection_, hooks());
        QCOMPARE(&next->flags(), flags_.get());
        QCOMPARE(&next->connection(), connection_.get());
    }

    void animations() {
        HomeController* home = startedHome();
        QSignalSpy spins(home, &HomeController::spinValueChanged);
        QTRY_VERIFY(spins.count() > 2);
        QVERIFY(home->spinValue() >= 0 && home->spinValue() <= 1);
        QVERIFY(home->shakeAnimation() >= -0.04 && home->shakeAnimation() <= 0.04);
        home->releaseAnimations();
        QVERIFY(!home->spinController());
        QCOMPARE(home->spinValue(), 0.0);
    }
};

QTEST_GUILESS_MAIN(HomeControllerTest)
#include "test_home_controller.moc"
