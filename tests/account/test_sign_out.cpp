// The sign-out: what the store keeps, the order of its steps, the controllers after it, and the
// request pipeline's 403 trigger against the dev backend; its disconnect on a real connection over
// the stand-in core.
#include "ConnectionWorld.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/BackendApi.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "data/SessionState.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "support/AccountKit.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/KeptNodesSteps.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace kivo {
// Stands for a signed-in page controller of a later area: the sign-out removes it by its name.
class NodesPageController : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    void onClose() override { ++closed(); }
    static int& closed() {
        static int n = 0;
        return n;
    }
};
} // namespace kivo

namespace {
QStringList keysOf(const Json& object) {
    QStringList out;
    for (const auto& [k, v] : object.items())
        out << QString::fromStdString(k);
    out.sort();
    return out;
}

// A value of the key's shape that is not what an absent key reads as.
QVariant sampleValue(const PreferenceKey& k) {
    switch (k.shape) {
    case PrefShape::Integer:
        return QVariant(qint64(7));
    case PrefShape::Boolean:
        return QVariant(true);
    case PrefShape::JsonMap:
        return QVariant(QStringLiteral("{\"a\":1}"));
    case PrefShape::JsonList:
        return QVariant(QStringLiteral("[1]"));
    case PrefShape::Text:
        break;
    }
    return QVariant(QStringLiteral("value of ") + QString::fromLatin1(k.name));
}
} // namespace

class SignOutTest : public QObject, private AccountFlowEnv {
    Q_OBJECT
    // The app-wide flags and the connection over them, which the service disconnects and resets.
    HomeFlags flags_;
    ConnectionWorld world_;
    std::unique_ptr<SessionService> service_;
    int signOuts_ = 0;

    void signOutAndWait(QVariantMap arguments = {}) {
        runTask([&]() -> QCoro::Task<> { co_await service_->signOut(arguments); });
    }
    void signIn() {
        sessionState().setSignedOut(false);
        services_->router.replaceAll("/fullapp");
    }
    void flush() {
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
    }

private slots:
    // Starts the old account's refresh of the home while the sign-out's disconnect runs, as its
    // home timer may (the connection starts none for a switch of a sign-out).
    void onTheDisconnect(const std::function<void()>& step) {
        connect(&flags_, &HomeFlags::isSwitchingChanged, this, [this, step] {
            if (flags_.isSwitching() && controllers_.app->connected()) step();
        });
    }

    void initTestCase() {
        QVERIFY(backend_->isRunning());
        world_.initTestCase();
        registry().lazyPutByName("NodesPageController", [] { return new NodesPageController; });
        connect(&services_->router, &Router::routeEvent, this,
                [this](Router::Event e, const QString& current) {
                    if (e == Router::Push && current == "/") ++signOuts_;
                });
    }
    void init() {
        beginCase();
        world_.init(*data_, {&flags_, controllers_.app, nullptr, controllers_.server, controllers_.user,
                             controllers_.subscribe});
        service_ = std::make_unique<SessionService>(
            SessionService::Targets{controllers_, flags_, world_.connection(), services_->router});
        // As the composition root drops them: by name, so the next look-up makes a new one.
        connect(service_.get(), &SessionService::controllersReset, this,
                [] { registry().removeByName(QStringLiteral("NodesPageController")); });
        flags_.reset();
        signIn();
        signOuts_ = 0;
    }
    void cleanup() {
        sessionState().disconnect(this);
        flags_.disconnect(this);
        controllers_.app->disconnect(this);
        service_.reset();
        world_.cleanup();
        endCase();
    }

    void keptKeys_data() {
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("every key stored") << QStringList{};
        QTest::newRow("no REG_COUNT, no USER_EMAIL") << QStringList{"REG_COUNT", "USER_EMAIL"};
        QTest::newRow("no USER_PASSWORD") << QStringList{"USER_PASSWORD"};
    }
    void keptKeys() {
        QFETCH(QStringList, absent);
        QStringList kept;
        runTask([&]() -> QCoro::Task<> {
            for (const PreferenceKey& k : preferenceKeys()) {
                const QString name = QString::fromLatin1(k.name);
                if (k.keptOverSignOut) kept << name;
                if (absent.contains(name)) continue;
                CO_VERIFY2(co_await setPreference(name, sampleValue(k)), k.name);
            }
        });
        kept.sort();
        QCOMPARE(kept, QStringList({"AGREE_IOS_VPN_PROFILE", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                                    "FIRST_TIME_OPEN_HOME", "FIRST_TIME_OPEN_NODES", "REG_COUNT",
                                    "USER_EMAIL", "USER_PASSWORD"}));
        flush();
        const Json before = readJsonFile(data_->file("preferences.json"));

        signOutAndWait();
        flush();
        const Json after = readJsonFile(data_->file("preferences.json"));
        QStringList expected = kept;
        if (absent.contains("USER_EMAIL")) expected.removeAll("USER_EMAIL");
        if (absent.contains("USER_PASSWORD")) expected.removeAll("USER_PASSWORD");
        QCOMPARE(keysOf(after), expected);
        QCOMPARE(after.value("REG_COUNT", -1), absent.contains("REG_COUNT") ? 0 : 7);
        for (const char* flag : {"AGREE_IOS_VPN_PROFILE", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                                 "FIRST_TIME_OPEN_HOME", "FIRST_TIME_OPEN_NODES"})
            QCOMPARE(after.value(flag, false), true);
        if (!absent.contains("USER_PASSWORD")) {
            // Written back in the protected form it was read in, byte for byte.
            QCOMPARE(QString::fromStdString(after["USER_PASSWORD"].get<std::string>()),
                     QString::fromStdString(before["USER_PASSWORD"].get<std::string>()));
            QCOMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()),
                     QStringLiteral("value of USER_PASSWORD"));
        }
        QVERIFY(sessionState().signedOut());
        QCOMPARE(services_->router.stack(), QStringList{"/"});
    }

    // Flags that are absent before the sign-out read false after it.
    void absentFlagsAreWrittenFalse() {
        signOutAndWait();
        flush();
        const Json after = readJsonFile(data_->file("preferences.json"));
        QCOMPARE(keysOf(after), QStringList({"AGREE_IOS_VPN_PROFILE", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                                             "FIRST_TIME_OPEN_HOME", "FIRST_TIME_OPEN_NODES", "REG_COUNT"}));
        QCOMPARE(after.value("FIRST_TIME_OPEN_HOME", true), false);
        QCOMPARE(after.value("REG_COUNT", -1), 0);
    }

    // Two 403 answers of requests in flight: one sign-out, one message, one route.
    void twoForbiddenAnswersSignOutOnce() {
        backend_->script(
            {{"path", "/api/v1/user/info"}, {"status", 403}, {"body", Json::object()}, {"times", 2}});
        runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(keyName(pref::token), "demo-token-0001");
            co_await setStringPreference(keyName(pref::auth_data), "demo-auth-0001");
        });
        int failed = 0;
        auto call = [&failed, this]() -> QCoro::Task<> {
            try {
                co_await AccountApi(client_.get()).fetchUserInfo();
            } catch (const ApiError& e) {
                if (e.status() == 403) ++failed;
            }
        };
        runTask([&]() -> QCoro::Task<> {
            auto a = call();
            auto b = call();
            co_await a;
            co_await b;
        });
        QCOMPARE(failed, 2);
        QTRY_COMPARE(services_->router.stack(), QStringList{"/"});
        QTest::qWait(50); // a second sign-out would have reached "/" by now at this time scale
        QCOMPARE(signOuts_, 1);
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QCOMPARE(services_->router.arguments().value("snackText").toString(),
                 QStringLiteral("login_expired"));
        QVERIFY(!prefString(keyName(pref::token)));
        // A 403 while signed out starts nothing.
        backend_->script({{"path", "/api/v1/user/info"}, {"status", 403}, {"body", Json::object()}});
        runTask([&]() -> QCoro::Task<> { co_await call(); });
        QTest::qWait(50);
        QCOMPARE(signOuts_, 1);
    }

    // A logout while connected disconnects first; the store is cleared after the disconnect ended.
    void disconnectsBeforeTheClear() {
        auto* app = registry().find<AppController>();
        QVERIFY(world_.connect());
        runTask([]() -> QCoro::Task<> { co_await setStringPreference(keyName(pref::token), "t"); });
        QStringList steps;
        // The disconnect's start, and the store as it is when the client is disconnected.
        onTheDisconnect([&] { steps << "disconnect"; });
        connect(app, &AppController::connectedChanged, this, [&] {
            if (!app->connected())
                steps << (prefString(keyName(pref::token)) ? "store intact" : "store cleared");
        });
        signOutAndWait();
        QCOMPARE(steps, QStringList({"disconnect", "store intact"}));
        QVERIFY(!prefString(keyName(pref::token)));
        QVERIFY(!app->connected());
        QVERIFY(world_.userSettingBack());
    }

    void noDisconnectWhileDisconnected() {
        bool called = false;
        connect(&flags_, &HomeFlags::isSwitchingChanged, this,
                [&] { called = called || flags_.isSwitching(); });
        signOutAndWait();
        QVERIFY(!called);
        QVERIFY(world_.userSettingBack());
    }

    // After it the app-wide controllers hold their initial values, and the signed-in page
    // controllers come back new.
    void controllersStartAfresh() {
        auto* app = registry().find<AppController>();
        AppController fresh;
        app->setRuleMode(true);
        app->setTunMode(false);
        app->setConnectedSeconds(61);
        app->setSelectedGroupIndex(3);
        app->setSelectedNodeIndex(2);
        app->setUnreadNoticeCount(4);
        app->setTourPending(false);
        app->setSelectedPeriodKey("month_price");
        auto* user = registry().find<UserController>();
        UserInfo info;
        info.email = "a@b.c";
        user->setUserInfo(info);
        QPointer<QObject> page = registry().findByName("NodesPageController");
        QVERIFY(page);
        const int closedBefore = NodesPageController::closed();

        signOutAndWait();
        const QMetaObject* meta = app->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            QCOMPARE(p.read(app), p.read(&fresh));
        }
        QVERIFY(!user->userInfo());
        QCOMPARE(NodesPageController::closed(), closedBefore + 1);
        QTRY_VERIFY(!page);
        QObject* again = registry().findByName("NodesPageController");
        QVERIFY(again);
        QVERIFY(qobject_cast<NodesPageController*>(again));
    }

    // Triggers that arrive while it runs, or after it, do nothing.
    void runsOnce() {
        runTask([&]() -> QCoro::Task<> {
            auto first = service_->signOut({{"snackText", "first"}});
            co_await service_->signOut({{"snackText", "second"}});
            co_await first;
        });
        QCOMPARE(signOuts_, 1);
        QCOMPARE(services_->router.arguments().value("snackText").toString(), QStringLiteral("first"));
        signOutAndWait();
        QCOMPARE(signOuts_, 1);
    }

    // Every state the file passes through on the way is either the signed-in one or the signed-out
    // one with all kept values: a process killed at any point of the sign-out keeps them.
    void noFileStateLosesTheKeptValues() {
        runTask([&]() -> QCoro::Task<> {
            for (const PreferenceKey& k : preferenceKeys())
                CO_VERIFY2(co_await setPreference(QString::fromLatin1(k.name), sampleValue(k)), k.name);
        });
        flush();
        const QString path = data_->file("preferences.json");
        const Json before = readJsonFile(path);
        QList<Json> states;
        PreferenceStore* store = nullptr;
        runTask([&]() -> QCoro::Task<> { store = co_await getPreferenceStore(); });
        const QMetaObject::Connection seen =
            connect(store, &PreferenceStore::flushed, this, [&] { states << readJsonFile(path); });
        signOutAndWait();
        flush();
        disconnect(seen);

        QVERIFY(!states.isEmpty());
        const QStringList kept = {"AGREE_IOS_VPN_PROFILE",
                                  "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                                  "FIRST_TIME_OPEN_HOME",
                                  "FIRST_TIME_OPEN_NODES",
                                  "REG_COUNT",
                                  "USER_EMAIL",
                                  "USER_PASSWORD"};
        for (const Json& state : states) {
            if (state == before) continue;
            QVERIFY2(keysOf(state) == kept, qPrintable(keysOf(state).join(',')));
            QCOMPARE(state.value("REG_COUNT", -1), 7);
            QCOMPARE(QString::fromStdString(state.at("USER_PASSWORD").dump()),
                     QString::fromStdString(before.at("USER_PASSWORD").dump()));
        }
        QCOMPARE(keysOf(states.last()), kept);
    }

    // A connect under way when the sign-out begins is waited for and switched off like a
    // connection: its capture is in place, or soon will be.
    void waitsForARunningConnect() {
        runTask([]() -> QCoro::Task<> { co_await setStringPreference(keyName(pref::token), "t"); });
        // A connect with its system proxy set, held there until the sign-out has begun.
        QVERIFY(world_.startHeldConnect());
        connect(&sessionState(), &SessionState::signedOutChanged, this, [this](bool out) {
            if (out) world_.release();
        });
        QVERIFY(flags_.isSwitching());
        // Its end comes before the store is cleared: the sign-out waited for it.
        bool called = false;
        connect(&flags_, &HomeFlags::isSwitchingChanged, this, [&] {
            if (!flags_.isSwitching()) called = prefString(keyName(pref::token)).has_value();
        });
        signOutAndWait();
        sessionState().disconnect(this);
        QVERIFY(called);
        QVERIFY(!controllers_.app->connected());
        QVERIFY(world_.userSettingBack());
    }

    // The connection and its state are reset, not deleted: the same flags hold their initial values
    // afterwards, and the connection is still there for the next account.
    void resetsTheConnectionAndItsFlags() {
        QPointer<HomeFlags> flags = &flags_;
        QPointer<Connection> connection = &world_.connection();
        flags_.setIsPlanActive(false);
        flags_.setNoticeIndex(3);
        flags_.setPaymentPending(true);
        flags_.setLastRefreshMs(1767225600000);
        HomeFlags fresh;
        signOutAndWait();
        QVERIFY(flags && connection);
        const QMetaObject* meta = flags_.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            QCOMPARE(p.read(&flags_), p.read(&fresh));
        }
    }

    // A home refresh started while the sign-out's disconnect runs (the old account's home timer)
    // belongs to no account, so what it fetches (the old account's subscription, the refresh stamp)
    // is not kept, however late its answer comes.
    void refreshStartedDuringTheSignOutKeepsNothing() {
        auto* app = registry().find<AppController>();
        QVERIFY(world_.connect());
        runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(keyName(pref::token), "demo-token-0001");
            co_await setStringPreference(keyName(pref::auth_data), "demo-auth-0001");
        });
        backend_->script({{"path", "/api/v1/user/getSubscribe"}, {"hang", true}});
        AppControllers set{app,
                           registry().find<UserController>(),
                           registry().find<SubscribeController>(),
                           registry().find<ServerController>(),
                           registry().find<PlanController>(),
                           registry().find<NoticeController>(),
                           registry().find<OrderController>()};
        KeptNodesSteps steps(set.server);
        RefreshScheduler scheduler(set, client_.get(), steps);
        std::optional<QCoro::Task<>> refresh;
        onTheDisconnect([&] { refresh.emplace(scheduler.refreshHome(true)); }); // not awaited
        signOutAndWait();
        QVERIFY(refresh);
        backend_->releaseHanging();
        runTask([&]() -> QCoro::Task<> { co_await *refresh; });
        flush();

        const Json after = readJsonFile(data_->file("preferences.json"));
        QCOMPARE(keysOf(after), QStringList({"AGREE_IOS_VPN_PROFILE", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                                             "FIRST_TIME_OPEN_HOME", "FIRST_TIME_OPEN_NODES", "REG_COUNT"}));
        QVERIFY(!registry().find<SubscribeController>()->subscription());
    }

    // A store that cannot be opened or written still lets the user reach the start page.
    void brokenStoreStillReachesTheStartPage() {
        QDir(data_->path()).mkpath("unreadable.json");
        resetPreferenceStoreForTests(data_->file("unreadable.json"));
        signOutAndWait();
        QVERIFY(sessionState().signedOut());
        QCOMPARE(services_->router.stack(), QStringList{"/"});
    }
};

QTEST_MAIN(SignOutTest)
#include "test_sign_out.moc"
