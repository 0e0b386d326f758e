// The refresh scheduler end to end: the dev backend (a real process) answers the loaders, the stand-in
// core (a real shared library) takes the profile of a nodes section through its controller on 30027.
// "Now" stands still, and every stamp is set relative to it.

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "base/ShellServices.h"
#include "data/ApiEndpoint.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "data/SessionState.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/EngineStartup.h"
#include "engine/NodeService.h"
#include "engine/Ports.h"
#include "engine/Profile.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}
QString fixture(const QString& name) {
    return sourceDir() + QStringLiteral("/tests/data/fixtures/api/") + name;
}

const char* kSubscribe = "/api/v1/user/getSubscribe";
const char* kNotices = "/api/v1/user/notice/fetch";
const char* kServers = "/api/v1/user/server/fetch";
const char* kProfile = "/api/v1/custom/getSubscribeContent";
const char* kGuestPlans = "/api/v1/guest/plan/fetch";
const char* kUserPlan = "/api/v1/user/plan/fetch";
const char* kUserInfo = "/api/v1/user/info";
const char* kConfig = "/api/v1/user/comm/config";
const char* kPromotion = "/api/v1/promotion";
const char* kTranslate = "/api/v1/customTranslate";

const char* const kStamps[] = {pref::HOME_REFRESH_TIME,  pref::NOTICE_REFRESH_TIME,
                               pref::NODES_REFRESH_TIME, pref::PLANS_REFRESH_TIME,
                               pref::MY_REFRESH_TIME,    pref::PROMOTION_REFRESH_TIME};

class RecordingMessages : public MessageSink {
public:
    void showMessage(const QString& text, const QColor& color) override {
        shown << qMakePair(text, color.rgba());
    }
    QList<QPair<QString, QRgb>> shown;
};

Json plan(qint64 id, const Json& sort) {
    return {{"id", id},  {"group_id", 1}, {"transfer_enable", 1}, {"name", "P" + std::to_string(id)},
            {"show", 1}, {"renew", 1},    {"sort", sort}};
}

// The user record of the backend's user, with another allowance when given.
UserInfo userRecord(qint64 transferEnable = 100) {
    return UserInfo::fromMap({{"email", "l@kivo.test"},
                              {"transfer_enable", transferEnable},
                              {"banned", 0},
                              {"remind_expire", 0},
                              {"remind_traffic", 0},
                              {"balance", 0},
                              {"commission_balance", 0},
                              {"plan_id", 7},
                              {"uuid", "u"},
                              {"avatar_url", ""}});
}

// A run's inputs and what the check does: a row names only what differs from traffic used up on a
// connected client with an active plan (transfer -1: no user record).
struct PlanCheck {
    qint64 transfer = 10;
    qint64 d = 6;
    qint64 u = 4;
    bool expired = false;
    bool connected = true;
    bool switching = false;
    int toggles = 1;
    QString message = QStringLiteral("run_out_of_data");
    bool trafficLeft = false;
};
} // namespace

Q_DECLARE_METATYPE(PlanCheck)

class TestRefreshScheduler : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CoreControl> control_;
    std::unique_ptr<ApiClient> client_; // the program's one, as the start-up hands it around
    std::unique_ptr<CoreService> service_;
    AppControllers controllers_;
    std::unique_ptr<HomeFlags> flags_;
    std::unique_ptr<RefreshScheduler> scheduler_;
    RecordingMessages messages_;
    qint64 now_ = 0;
    int toggles_ = 0;
    std::unique_ptr<NodeService> nodes_;

    // The routes the backend saw since the case began, in order; the translation map, which every
    // run starts without waiting for it, is left out.
    QStringList routes() {
        QStringList out;
        for (const auto& e : backend_->requestLog()) {
            if (!e.contains("call")) continue;
            const QString path = QString::fromStdString(e["call"]["path"].get<std::string>());
            if (path != kTranslate) out << path;
        }
        return out;
    }

    void run(std::function<QCoro::Task<>()> body) { runTask(std::move(body), std::chrono::seconds(60)); }
    void refreshAll(bool bypassCache, bool forceAll) {
        run([&]() -> QCoro::Task<> { co_await scheduler_->refreshAll(bypassCache, forceAll); });
    }
    void refreshHome(bool force) {
        run([&]() -> QCoro::Task<> { co_await scheduler_->refreshHome(force); });
    }

    // Stamps `secondsAgo` before now; a negative value removes the stamp.
    void setStamp(const char* name, qint64 secondsAgo) {
        run([&]() -> QCoro::Task<> {
            if (secondsAgo < 0)
                co_await removePreference(key(name));
            else
                co_await setPreference(key(name), now_ - secondsAgo * 1000);
        });
    }
    void setAllStamps(qint64 secondsAgo) {
        for (const char* name : kStamps)
            setStamp(name, secondsAgo);
    }
    std::optional<qint64> stampOf(const char* name) { return prefInt(key(name)); }

    // The subscription answer of the backend's user, with traffic and expiry of the case.
    void scriptSubscription(qint64 d, qint64 u, qint64 expiresAt) {
        backend_->script(
            {{"path", kSubscribe},
             {"body",
              {{"data",
                {{"plan_id", 7},
                 {"token", "sub-l"},
                 {"expired_at", expiresAt},
                 {"u", u},
                 {"d", d},
                 {"transfer_enable", 100},
                 {"email", "l@kivo.test"},
                 {"plan", plan(7, 5)},
                 {"subscribe_url", "http://127.0.0.1:9/api/v1/client/subscribe?token=sub-l"}}}}}});
    }

    QStringList storedKeys() {
        QStringList keys;
        run([&]() -> QCoro::Task<> { keys = (co_await getPreferenceStore())->keys(); });
        keys.sort();
        return keys;
    }

    // What the scheduler asks, as the composition root answers it as far as the data goes.
    class Steps final : public RefreshSteps {
    public:
        explicit Steps(TestRefreshScheduler& t)
            : t_(t) {}
        // The profile update as the start-up hands it in: through the core service.
        QCoro::Task<bool> updateProfile(QString subscribeUrl) override {
            co_return co_await updateSubscriptionProfile(*t_.service_, std::move(subscribeUrl));
        }
        // The node steps through the node service.
        QHash<QString, ServerInfo> saveServerEntityMap() override { return t_.nodes_->saveServerEntityMap(); }
        QCoro::Task<NodeGroupMap> loadNodeGroups() override {
            co_return co_await t_.nodes_->loadNodeGroups();
        }
        // The pages' refreshes as far as the data goes: each behind its own 12-hour gate.
        QCoro::Task<> refreshPlansPage(bool fetch) override {
            if (RefreshScheduler::isDue(pref::PLANS_REFRESH_TIME, RefreshScheduler::kSectionWindowSecs))
                co_await t_.controllers_.plan->loadPlans(fetch);
        }
        QCoro::Task<> refreshNoticesPage(bool bypassCache) override {
            if (!RefreshScheduler::isDue(pref::NOTICE_REFRESH_TIME, RefreshScheduler::kSectionWindowSecs))
                co_return;
            co_await t_.controllers_.notice->loadNotices(bypassCache);
            co_await setPreference(key(pref::NOTICE_REFRESH_TIME), Clock::nowMs());
        }

    private:
        TestRefreshScheduler& t_;
    };
    Steps steps_{*this};

    void connectSignals() {
        connect(scheduler_.get(), &RefreshScheduler::disconnectRequested, this, [this] { ++toggles_; });
    }

private slots:
    void initTestCase() {
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(fixture(QStringLiteral("settings.json")), settings));
        backend_ = std::make_unique<DevBackend>(fixture(QStringLiteral("settings.json")),
                                                fixture(QStringLiteral("loaders-backend.json")));
        QVERIFY(backend_->isRunning());
        settings.apiBaseUrl = backend_->url(QStringLiteral("/default/kivoapi"));
        client_ = std::make_unique<ApiClient>(settings);
        installMessageSink(&messages_);
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
        if (!portBindable(ports::kController, std::chrono::seconds(75)))
            QSKIP("port 30027 is in use on this machine");

        // One core service for all cases (each start and stop of the controller costs seconds).
        data_ = std::make_unique<TestDataDir>();
        useFakeWindowsCommands(data_->file(QStringLiteral("fakewin.log")));
        control_->reset();
        run([this]() -> QCoro::Task<> {
            service_.reset(co_await CoreService::createCoreService(
                client_.get(), std::make_unique<WindowsSystemProxySwitch>()));
        });
        QVERIFY(service_);
        registry().putShared<CoreService>(service_.get());
        QTRY_VERIFY(service_->isSynced());
        if (control_->state()["rest"] != Json(ports::kController))
            QSKIP("port 30027 was taken by another program");
        // A whole second, so that "now" in ms and a stamp in s line up.
        now_ = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
        Clock::setFixedNowMs(now_);
    }

    void init() {
        backend_->reset();
        control_->send({{"op", "clearLog"}});
        run([]() -> QCoro::Task<> {
            // Only the core's own keys stay between cases.
            PreferenceStore* store = co_await getPreferenceStore();
            for (const QString& name : store->keys())
                if (name != key(pref::yaml)) store->remove(name);
            co_await setStringPreference(key(pref::token), QStringLiteral("L"));
            co_await setStringPreference(key(pref::auth_data), QStringLiteral("LA"));
        });
        sessionState().setSignedOut(false);
        controllers_ = constructAppControllerSet(*client_);
        flags_ = std::make_unique<HomeFlags>(0);
        // As the home controller's start leaves it.
        flags_->setIsRefreshing(false);
        scheduler_ = std::make_unique<RefreshScheduler>(controllers_, client_.get(), steps_);
        nodes_ = std::make_unique<NodeService>(NodeService::Targets{
            controllers_.app, controllers_.server, controllers_.subscribe, service_.get(), flags_.get()});
        scheduler_->setHomeFlags(flags_.get());
        connectSignals();
        messages_.shown.clear();
        toggles_ = 0;
    }

    void cleanup() {
        backend_->releaseHanging();
        scheduler_.reset();
        nodes_.reset();
        flags_.reset();
        for (QObject* c : std::initializer_list<QObject*>{
                 controllers_.app, controllers_.user, controllers_.subscribe, controllers_.server,
                 controllers_.plan, controllers_.notice, controllers_.order})
            delete c;
        controllers_ = {};
    }

    void cleanupTestCase() {
        Clock::setFixedNowMs(std::nullopt);
        uninstallMessageSink(&messages_);
        registry().clear();
        service_.reset();
        if (control_) control_->reset();
        backend_.reset();
        data_.reset();
    }

    // No stamps: all six sections in their order, the profile through the core, six stamps at now.
    void gatedRunWithoutStamps() {
        controllers_.user->publishUserInfo(userRecord());
        flags_->setIsPlanActive(false);
        refreshAll(true, false);
        QCOMPARE(routes(), (QStringList{kSubscribe, kNotices, kServers, kProfile, kGuestPlans, kUserPlan,
                                        kUserInfo, kConfig, kPromotion}));
        // The profile of the subscription's address with its flag, handed to the core.
        QStringList profileUrls;
        for (const auto& e : backend_->requestLog())
            if (e.contains("call") && e["call"]["path"] == kProfile)
                profileUrls << QString::fromStdString(e["call"]["body"]["subscribeUrl"]);
        QCOMPARE(profileUrls,
                 QStringList{"http://127.0.0.1:9/api/v1/client/subscribe?token=sub-l&flag=kivovpnmeta"});
        QCOMPARE(int(control_->calls("PUT /configs").size()), 1);
        // The node maps of the server list and of the profile the core took.
        QCOMPARE(controllers_.server->groupKeys().mid(0, 2), (QStringList{"HK", "JP"}));
        QCOMPARE(controllers_.server->nodesOf(QStringLiteral("HK")).value(0), QStringLiteral("香港 01"));
        QVERIFY(controllers_.server->nodes().contains(QStringLiteral("香港 01")));
        for (const char* name : kStamps)
            QCOMPARE(stampOf(name), std::optional<qint64>(now_));
        QCOMPARE(flags_->lastRefreshMs(), now_);
        QVERIFY(flags_->isPlanActive());
        QVERIFY(flags_->hasTrafficLeft());
        QVERIFY(!flags_->isRefreshing());
        QVERIFY(!flags_->promotionHidden());
        QCOMPARE(messages_.shown.size(), 0);
        QCOMPARE(toggles_, 0);
        // The plans in order with the user's own plan, the notices of this platform.
        Json planIds = Json::array();
        for (const PlanInfo& p : controllers_.plan->plans())
            planIds.push_back(p.id);
        QCOMPARE(QString::fromStdString(planIds.dump()), QStringLiteral("[2,7,1]"));
        QCOMPARE(int(controllers_.notice->notices().size()), 2);
    }

    // A forced run loads every section, whatever the stamps say, except where a page's own gate
    // holds; it moves five stamps to now and leaves the promotion's.
    void forcedRunKeepsThePromotionStamp() {
        setAllStamps(60);
        setStamp(pref::PLANS_REFRESH_TIME, -1);
        setStamp(pref::NOTICE_REFRESH_TIME, -1);
        refreshAll(true, true);
        QCOMPARE(routes(), (QStringList{kSubscribe, kUserInfo, kServers, kPromotion, kProfile, kGuestPlans,
                                        kUserPlan, kNotices, kConfig}));
        QCOMPARE(int(control_->calls("PUT /configs").size()), 1);
        for (const char* name : kStamps) {
            const qint64 expected = name == std::string(pref::PROMOTION_REFRESH_TIME) ? now_ - 60000 : now_;
            QCOMPARE(stampOf(name), std::optional<qint64>(expected));
        }
        QCOMPARE(flags_->lastRefreshMs(), now_);
        QVERIFY(!flags_->isRefreshing());

        // The pages keep their 12-hour gates in a forced run too.
        backend_->reset();
        refreshAll(true, true);
        QCOMPARE(routes(), (QStringList{kSubscribe, kUserInfo, kServers, kPromotion, kProfile, kConfig}));
    }

    // The home start's run: every section from the stored copies, no request but the promotion's.
    void forcedRunFromTheStoredCopies() {
        refreshAll(true, true);
        backend_->reset();
        setStamp(pref::PLANS_REFRESH_TIME, -1);
        setStamp(pref::NOTICE_REFRESH_TIME, -1);
        refreshAll(false, true);
        QCOMPARE(routes(), (QStringList{kPromotion, kProfile}));
    }

    void gatedRunWithOnlyTheSubscriptionDue() {
        setAllStamps(0);
        setStamp(pref::HOME_REFRESH_TIME, 43200);
        flags_->setLastRefreshMs(123);
        refreshAll(true, false);
        QCOMPARE(routes(), QStringList{kSubscribe});
        QCOMPARE(stampOf(pref::HOME_REFRESH_TIME), std::optional<qint64>(now_));
        QCOMPARE(flags_->lastRefreshMs(), qint64(123));
    }

    // A section is due from 43,200 s on; the others, stamped now, stay quiet.
    void sectionGates_data() {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QStringList>("expected");
        const QList<std::pair<const char*, QStringList>> sections = {
            {pref::HOME_REFRESH_TIME, {kSubscribe}},          {pref::NOTICE_REFRESH_TIME, {kNotices}},
            {pref::NODES_REFRESH_TIME, {kServers, kProfile}}, {pref::PLANS_REFRESH_TIME, {kGuestPlans}},
            {pref::MY_REFRESH_TIME, {kUserInfo, kConfig}},    {pref::PROMOTION_REFRESH_TIME, {kPromotion}},
        };
        for (const auto& [name, routes] : sections) {
            QTest::addRow("%s 43199 s", name) << QString::fromLatin1(name) << qint64(43199) << QStringList();
            QTest::addRow("%s 43200 s", name) << QString::fromLatin1(name) << qint64(43200) << routes;
        }
    }
    void sectionGates() {
        QFETCH(QString, stamp);
        QFETCH(qint64, age);
        QFETCH(QStringList, expected);
        // A subscription is held, so the nodes section updates the profile.
        run([this]() -> QCoro::Task<> { co_await controllers_.subscribe->loadSubscription(true); });
        backend_->reset();
        setAllStamps(0);
        const QByteArray name = stamp.toLatin1();
        setStamp(name.constData(), age);
        refreshAll(true, false);
        QCOMPARE(routes(), expected);
        QCOMPARE(stampOf(name.constData()),
                 std::optional<qint64>(expected.isEmpty() ? now_ - age * 1000 : now_));
    }

    void homeGate_data() {
        QTest::addColumn<qint64>("age"); // -1: no stamp
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("requests");
        QTest::newRow("200 s") << qint64(200) << false << 0;
        QTest::newRow("299 s") << qint64(299) << false << 0;
        QTest::newRow("300 s") << qint64(300) << false << 1;
        QTest::newRow("no stamp") << qint64(-1) << false << 1;
        QTest::newRow("forced, stamped now") << qint64(0) << true << 1;
    }
    void homeGate() {
        QFETCH(qint64, age);
        QFETCH(bool, force);
        QFETCH(int, requests);
        setStamp(pref::HOME_REFRESH_TIME, age);
        refreshHome(force);
        QCOMPARE(routes().count(), requests);
        QCOMPARE(routes().count(kSubscribe), requests);
        QCOMPARE(stampOf(pref::HOME_REFRESH_TIME),
                 requests ? std::optional<qint64>(now_) : std::optional<qint64>(now_ - age * 1000));
        QVERIFY(!flags_->isRefreshing());
    }

    // After a run: an expired plan or used-up traffic disconnects a connected client, once.
    void planAndTrafficChecks_data() {
        QTest::addColumn<QString>("via");
        QTest::addColumn<PlanCheck>("check");
        for (const char* via : {"refreshHome", "refreshAll"}) {
            auto row = [via](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", via, name) << QString::fromLatin1(via);
            };
            row("used up") << PlanCheck{};
            row("one byte left") << PlanCheck{.d = 5, .toggles = 0, .message = "", .trafficLeft = true};
            row("plan expired") << PlanCheck{.transfer = 100,
                                             .d = 1,
                                             .u = 1,
                                             .expired = true,
                                             .message = "plan_expired_renew",
                                             .trafficLeft = true};
            row("expired and used up") << PlanCheck{.expired = true, .message = "plan_expired_renew"};
            row("used up, disconnected")
                << PlanCheck{.expired = true, .connected = false, .toggles = 0, .message = ""};
            row("used up while switching")
                << PlanCheck{.expired = true, .switching = true, .toggles = 0, .message = ""};
            // Kept as it is: without a user record there is no allowance.
            row("no user record") << PlanCheck{.transfer = -1, .d = 0, .u = 0};
        }
    }
    void planAndTrafficChecks() {
        QFETCH(QString, via);
        QFETCH(PlanCheck, check);
        const auto [transfer, d, u, expired, connected, switching, toggles, message, trafficLeft] = check;
        if (transfer >= 0) controllers_.user->publishUserInfo(userRecord(transfer));
        scriptSubscription(d, u, expired ? now_ / 1000 - 1 : now_ / 1000 + 86400);
        controllers_.app->setConnected(connected);
        flags_->setIsSwitching(switching);
        if (via == "refreshHome") {
            refreshHome(true);
        } else {
            setAllStamps(0);
            setStamp(pref::HOME_REFRESH_TIME, -1);
            refreshAll(true, false);
        }
        QCOMPARE(routes(), QStringList{kSubscribe});
        QCOMPARE(toggles_, toggles);
        QCOMPARE(flags_->hasTrafficLeft(), trafficLeft);
        QCOMPARE(flags_->isPlanActive(), !expired);
        if (message.isEmpty()) {
            QCOMPARE(messages_.shown.size(), 0);
        } else {
            QCOMPARE(messages_.shown.size(), 1);
            QCOMPARE(messages_.shown[0].first, message);
            QCOMPARE(messages_.shown[0].second, kMessageRed);
        }
    }

    // A failed step ends the run where it failed: no message, and neither its stamp nor a later one.
    void failedStepsEndTheRun_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("stamped");
        QTest::newRow("the subscription answers 500")
            << kSubscribe << R"({"status": 500, "body": {"message": "x"}})" << QStringList();
        QTest::newRow("a text sort key among numbers")
            << kGuestPlans
            << QString::fromStdString(
                   Json{{"body", {{"data", Json::array({plan(1, 10), plan(2, "a"), plan(3, 5)})}}}}.dump())
            << QStringList{pref::HOME_REFRESH_TIME.name(), pref::NODES_REFRESH_TIME.name(),
                           pref::NOTICE_REFRESH_TIME.name()};
    }
    void failedStepsEndTheRun() {
        QFETCH(QString, route);
        QFETCH(QString, answer);
        QFETCH(QStringList, stamped);
        Json script = Json::parse(answer.toStdString());
        script["path"] = route.toStdString();
        backend_->script(script);
        refreshAll(true, false);
        QStringList written;
        for (const char* name : kStamps)
            if (stampOf(name)) written << key(name);
        written.sort();
        stamped.sort();
        QCOMPARE(written, stamped);
        QCOMPARE(routes().last(), route);
        QVERIFY(!flags_->isRefreshing());
        QCOMPARE(messages_.shown.size(), 0);
        QCOMPARE(toggles_, 0);
        QCOMPARE(flags_->lastRefreshMs(), stamped.isEmpty() ? qint64(0) : now_);
    }

    // The promotion button shows only for an `enable` of true; anything else but false leaves it as
    // it was. Every refresh shows a dismissed button again.
    void promotion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("hiddenBefore");
        QTest::addColumn<bool>("hiddenAfter");
        QTest::addColumn<QString>("config");
        QTest::newRow("true") << R"({"data": {"enable": true}})" << true << false << R"({"enable":true})";
        QTest::newRow("false") << R"({"data": {"enable": false}})" << false << true << R"({"enable":false})";
        QTest::newRow("yes, shown") << R"({"data": {"enable": "yes"}})" << false << false
                                    << R"({"enable":"yes"})";
        QTest::newRow("yes, hidden") << R"({"data": {"enable": "yes"}})" << true << true
                                     << R"({"enable":"yes"})";
        QTest::newRow("absent") << R"({"data": {"en": {"url": "u"}}})" << false << false
                                << R"({"en":{"url":"u"}})";
        QTest::newRow("data null") << R"({"data": null})" << false << false << "{}";
        QTest::newRow("a list") << R"({"data": [1]})" << false << false << R"({"old":1})";
    }
    void promotion() {
        QFETCH(QString, answer);
        QFETCH(bool, hiddenBefore);
        QFETCH(bool, hiddenAfter);
        QFETCH(QString, config);
        backend_->script({{"path", kPromotion}, {"body", Json::parse(answer.toStdString())}});
        flags_->setPromotionHidden(hiddenBefore);
        flags_->setPromotionConfig(Json{{"old", 1}});
        run([this]() -> QCoro::Task<> { co_await scheduler_->refreshPromotion(); });
        QCOMPARE(flags_->promotionHidden(), hiddenAfter);
        QCOMPARE(QString::fromStdString(flags_->promotionConfig().dump()), config);
    }

    // A sign-out while the run waits on a slow answer: nothing of the old account is stored after it,
    // and the run neither goes on nor disconnects.
    void signOutDuringARun() {
        controllers_.app->setConnected(true);
        controllers_.user->publishUserInfo(userRecord(0));
        backend_->script({{"path", kUserInfo}, {"hang", true}, {"times", 1}});
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            co_await scheduler_->refreshAll(true, false);
            done = true;
        };
        auto task = body();
        QTRY_VERIFY_WITH_TIMEOUT(routes().contains(kUserInfo), 60000);
        // The sign-out: the flag, the store cleared, the home controller gone, the controllers reset.
        sessionState().setSignedOut(true);
        run([]() -> QCoro::Task<> { co_await clearPreferences(); });
        flags_.reset();
        controllers_.user->resetUserController();
        controllers_.subscribe->resetSubscribeController();
        controllers_.server->resetServerController();
        controllers_.plan->clearListController();
        controllers_.notice->resetNoticeController();
        backend_->releaseHanging();
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(routes().last(), QString(kUserInfo));
        QCOMPARE(storedKeys(), QStringList());
        QVERIFY(!controllers_.user->userInfo());
        QCOMPARE(toggles_, 0);
        QCOMPARE(messages_.shown.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRefreshScheduler)
#include "test_refresh_scheduler.moc"
