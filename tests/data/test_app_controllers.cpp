/*
 * Checks the state holders the program keeps for its views. Each observable field of AppController
 * starts at a known value, and every one except darkTheme is restored by the sign-out reset,
 * resetAppController. That reset also stops the timers it was handed, clears its plain fields, and
 * fires view signals without waking save-on-change watchers. The email code countdown runs from 60
 * down to 0 and back to 60 with only one timer alive at a time. The record controllers empty on
 * their own resets, and the controller set is found in the registry by type and by name once
 * registered.
 */
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "support/TestEnv.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kivo;

namespace {
// Builds one complete user record from a JSON map, so publishUserInfo has a real record to hold;
// only its email is read back, through userInfoValue.
UserInfo sampleUser() {
    return UserInfo::fromMap(Json::parse(R"({"email":"a@b.c","transfer_enable":1073741824,"last_login_at":1700000000,
        "created_at":1690000000,"banned":0,"remind_expire":1,"remind_traffic":1,"expired_at":1800000000,"balance":100,
        "commission_balance":0,"plan_id":1,"discount":null,"commission_rate":null,"telegram_id":null,
        "uuid":"u-1","avatar_url":"https://x/a.png"})"));
}
} // namespace

// QTEST_GUILESS_MAIN runs each private slot as a case, and a slot named with _data feeds the slot
// of the same name one row at a time.
class AppControllersTest : public QObject {
    Q_OBJECT
private slots:
    // Observable fields of AppController: initial value, and whether the sign-out's reset restores it.
    void appControllerFields_data() {
        // The property is read and written by name through the Qt meta-object system, so each row
        // needs only the name and two values.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("changed");
        // False means the reset must leave the changed value in place rather than restore the
        // initial one.
        QTest::addColumn<bool>("resetRestores");
        QTest::newRow("ruleMode") << QByteArray("ruleMode") << QVariant(false) << QVariant(true) << true;
        QTest::newRow("tunMode") << QByteArray("tunMode") << QVariant(true) << QVariant(false) << true;
        QTest::newRow("newVersionAvailable") << QByteArray("newVersionAvailable") << QVariant(false) << QVariant(true) << true;
        QTest::newRow("connectedSeconds") << QByteArray("connectedSeconds") << QVariant(0) << QVariant(42) << true;
        QTest::newRow("connected") << QByteArray("connected") << QVariant(false) << QVariant(true) << true;
        QTest::newRow("emailCodeSecondsLeft") << QByteArray("emailCodeSecondsLeft") << QVariant(60) << QVariant(13) << true;
        QTest::newRow("emailCodeCounting") << QByteArray("emailCodeCounting") << QVariant(false) << QVariant(true) << true;
        QTest::newRow("tourPending") << QByteArray("tourPending") << QVariant(true) << QVariant(false) << true;
        QTest::newRow("selectedGroupIndex") << QByteArray("selectedGroupIndex") << QVariant(0) << QVariant(3) << true;
        QTest::newRow("selectedNodeIndex") << QByteArray("selectedNodeIndex") << QVariant(0) << QVariant(5) << true;
        QTest::newRow("unreadNoticeCount") << QByteArray("unreadNoticeCount") << QVariant(0) << QVariant(2) << true;
        // An empty QString is the unset period; the reset brings it back to that.
        QTest::newRow("selectedPeriodKey") << QByteArray("selectedPeriodKey") << QVariant(QString()) << QVariant(QString("reset_price")) << true;
        // darkTheme is the only row with false: after the reset it still reads true.
        QTest::newRow("darkTheme") << QByteArray("darkTheme") << QVariant(false) << QVariant(true) << false;
    }
    void appControllerFields() {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, changed);
        QFETCH(bool, resetRestores);
        AppController app;
        QCOMPARE(app.property(property), initial);
        // QObject::setProperty returns true only for a declared Q_PROPERTY, so a misspelt row name
        // fails here instead of quietly adding a dynamic property.
        QVERIFY(app.setProperty(property, changed));
        QCOMPARE(app.property(property), changed);
        app.resetAppController();
        // Example: ruleMode goes false, then true, then false again after the reset; darkTheme
        // goes false, then true, and stays true.
        QCOMPARE(app.property(property), resetRestores ? initial : changed);
    }

    // Covers the fields that have getters and setters but are not checked by name; unset, the
    // record-like ones test false.
    void appControllerPlainFields() {
        AppController app;
        QCOMPARE(app.connectStartMs(), qint64(0));
        QVERIFY(!app.selectedPlan() && !app.checkedCoupon() && !app.currentTradeNo() && !app.appConfig());
        QVERIFY(app.customTranslations().is_object() && app.customTranslations().empty());
        QVERIFY(!app.refreshOnReturnHome());

        // Real timers, started, so the test can tell whether the reset stops them and not only
        // whether it forgets them.
        QTimer connectedTimer, emailTimer;
        connectedTimer.start(1000);
        emailTimer.start(1000);
        app.setConnectedTimer(&connectedTimer);
        app.setEmailCodeTimer(&emailTimer);
        app.setConnectStartMs(1234);
        app.setCurrentTradeNo(QString("T1"));
        app.setSelectedPlan(PlanInfo{});
        app.setCheckedCoupon(CouponInfo{});
        app.setCustomTranslations(Json{{"k", "v"}});
        app.setRefreshOnReturnHome(true);
        app.setAppConfig(AppConfig{});

        app.resetAppController();
        // The reset stops both timers before dropping its pointers to them, so neither is left
        // running after the sign-out.
        QVERIFY(!connectedTimer.isActive());
        QVERIFY(!emailTimer.isActive());
        QVERIFY(!app.connectedTimer() && !app.emailCodeTimer());
        QCOMPARE(app.connectStartMs(), qint64(0));
        QVERIFY(!app.selectedPlan() && !app.checkedCoupon() && !app.currentTradeNo());
        // What the reset leaves alone.
        QVERIFY(app.customTranslations() == Json({{"k", "v"}}));
        // refreshOnReturnHome, the custom translations and the app config all survive the reset.
        QVERIFY(app.refreshOnReturnHome());
        QVERIFY(app.appConfig());
    }

    // A save-on-change worker must not fire for the reset's own changes, while views still update.
    void resetDoesNotWakeWorkers() {
        AppController app;
        // tunMode starts true and selectedNodeIndex at 0, so both are moved off their initial
        // values and the reset has real changes to make.
        app.setTunMode(false);
        app.setSelectedNodeIndex(4);
        int saves = 0;
        // Both watchers add to one counter, so a count of 0 after the reset means neither fired.
        Controller::ever(&app, &AppController::tunModeChanged, &app, [&] { ++saves; });
        Controller::ever(&app, &AppController::selectedNodeIndexChanged, &app, [&] { ++saves; });
        // A plain signal connection that must still see the reset's change, unlike the watchers.
        QSignalSpy views(&app, &AppController::tunModeChanged);
        app.resetAppController();
        QCOMPARE(saves, 0);
        // One tunModeChanged: the reset put tunMode back from false to true.
        QCOMPARE(views.count(), 1);
        // An ordinary change after the reset reaches the watcher, so the reset only held back its
        // own changes and left the watchers connected.
        app.setTunMode(false);
        QCOMPARE(saves, 1);
    }

    // The code countdown, one tick at a time: 59 down to 1 while it counts, then at once back to 60
    // and not counting, with its timer gone.
    void emailCodeCountdownTicks() {
        AppController app;
        // startEmailCodeCountdown creates the timer; each countdown case here sets
        // emailCodeCounting itself right after it.
        app.startEmailCodeCountdown();
        app.setEmailCodeCounting(true);
        QVERIFY(app.emailCodeTimer() && app.emailCodeTimer()->isActive());
        QList<int> seen;
        connect(&app, &AppController::emailCodeSecondsLeftChanged, this,
                [&] { seen << app.emailCodeSecondsLeft(); });
        QList<int> expected;
        // Ticks are driven by hand rather than by the timer, so the sequence is exact: the first
        // tick goes 60 to 59 and the 59th goes 2 to 1.
        for (int left = 59; left >= 1; --left) {
            app.onEmailCodeCountdownTick();
            QVERIFY(app.emailCodeCounting());
            expected << left;
        }
        QCOMPARE(seen, expected);
        // The 60th tick announces 0 and then 60 within one call, and counting ends.
        app.onEmailCodeCountdownTick();
        // mid(59) skips the 59 values already checked, leaving only the two announcements of the
        // last tick.
        QCOMPARE(seen.mid(59), (QList<int>{0, 60}));
        QVERIFY(!app.emailCodeCounting());
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
        QVERIFY(!app.emailCodeTimer());
    }

    // Started again while it runs (the page left and opened again during a send): one timer counts
    // from 60, not two at twice the speed.
    void emailCodeCountdownStartsOnce() {
        // Scales time down so that sixty ticks fit well inside the 20-second wait below; the
        // normal scale is set back at the end.
        Clock::setTimeScale(0.001);
        AppController app;
        app.startEmailCodeCountdown();
        app.setEmailCodeCounting(true);
        // Waits for at least two ticks, so the restart below interrupts a count that is already
        // running.
        QTRY_VERIFY(app.emailCodeSecondsLeft() < 58);
        // QPointer becomes null once the first timer is deleted, which lets the test tell deletion
        // from mere stopping.
        QPointer<QTimer> first = app.emailCodeTimer();
        app.startEmailCodeCountdown();
        app.setEmailCodeCounting(true);
        // A restart puts the count straight back to 60.
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
        // A new timer replaces the old one, and the old one is either deleted already or stopped.
        QVERIFY(app.emailCodeTimer() != first);
        QVERIFY(!first || !first->isActive());
        int ticks = 0;
        // Connected only after the restart, so it counts one full run that starts from 60.
        connect(&app, &AppController::emailCodeSecondsLeftChanged, this, [&] { ++ticks; });
        QTRY_VERIFY_WITH_TIMEOUT(!app.emailCodeCounting(), 20000);
        QCOMPARE(ticks, 61); // 59 .. 0, then back to 60
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
        // QTRY_COMPARE keeps polling, so a deletion that lands on a later event-loop turn still
        // passes; findChildren sees only timers parented to the controller.
        QTRY_COMPARE(app.findChildren<QTimer*>().size(), 0); // both timers are gone
        // The first timer was deleted, not only stopped.
        QVERIFY(!first);
        Clock::setTimeScale(1.0);
    }

    void emailCodeCountdownReset() {
        AppController app;
        app.startEmailCodeCountdown();
        app.setEmailCodeCounting(true);
        app.onEmailCodeCountdownTick();
        // A reset after one tick, with 59 left, stops counting, drops the timer and shows 60
        // again.
        app.resetEmailCodeCountdown();
        QVERIFY(!app.emailCodeCounting() && !app.emailCodeTimer());
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
        app.resetEmailCodeCountdown(); // nothing running: nothing to do
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
        // The sign-out's reset ends it as well.
        app.startEmailCodeCountdown();
        app.setEmailCodeCounting(true);
        app.onEmailCodeCountdownTick();
        // The sign-out reset ends a running countdown exactly as resetEmailCodeCountdown does.
        app.resetAppController();
        QVERIFY(!app.emailCodeCounting() && !app.emailCodeTimer());
        QCOMPARE(app.emailCodeSecondsLeft(), 60);
    }

    void recordControllersResetAndDefaults() {
        // Built without a client; only publishing, setters and resets are exercised here.
        UserController user;
        QVERIFY(!user.userInfo() && !user.commonConfig() && !user.inviteCode());
        // userInfoValue is the variant form of the record: null while no user is published, a map
        // afterwards.
        QVERIFY(user.userInfoValue().isNull());
        user.publishUserInfo(sampleUser());
        user.setLastQuickLoginUrl(QString("https://panel/q"));
        user.setInviteCode(QString("ABC"));
        user.setInviteBonusRate(10);
        user.setShareData(Json{{"text", "x"}});
        QCOMPARE(user.userInfoValue().toMap().value("email").toString(), QString("a@b.c"));
        user.resetUserController();
        QVERIFY(!user.userInfo() && !user.lastQuickLoginUrl() && !user.inviteCode() && !user.inviteBonusRate());
        QVERIFY(user.shareData().empty());

        SubscribeController sub;
        sub.publishSubscription(SubscribeInfo{});
        sub.resetSubscribeController();
        QVERIFY(!sub.subscription());

        ServerController server;
        server.publishServers({ServerInfo{}});
        server.setGroups({{"HK", {"香港 01"}}});
        server.setNodes({{"香港 01", ServerInfo{}}});
        server.setNodePing("香港 01", 40);
        server.setGroupPing("HK", 40);
        // The ping sums and counts are filled through their getters, which hand out the stored
        // maps themselves, so the reset is seen clearing them too.
        server.groupPingSums().insert("HK", 40);
        server.groupPingCounts().insert("HK", 1);
        server.setLatencyTestRunning(true);
        // groupKeys comes from the groups set just above.
        QCOMPARE(server.groupKeys(), QStringList{"HK"});
        QCOMPARE(server.pingOf("香港 01"), QVariant(40));
        // An unknown node has no ping: the result is a null QVariant, not 0.
        QVERIFY(server.pingOf("nope").isNull());
        server.resetServerController();
        QVERIFY(server.servers().empty() && server.groups().empty() && server.nodes().isEmpty());
        QVERIFY(server.nodePings().isEmpty() && server.groupPings().isEmpty());
        QVERIFY(server.groupPingSums().isEmpty() && server.groupPingCounts().isEmpty());
        QVERIFY(!server.latencyTestRunning());

        PlanController plans;
        plans.publishPlans({PlanInfo{}, PlanInfo{}});
        QCOMPARE(plans.plansValue().size(), 2);
        // Plans are emptied by clearListController, the same list reset the order controller uses
        // below.
        plans.clearListController();
        QVERIFY(plans.plans().empty());

        NoticeController notices;
        notices.publishNotices({NoticeInfo{}});
        notices.setReadNoticeIds({1, 2});
        notices.setUnreadNotices({NoticeInfo{}});
        // The notice reset empties the notices and the read ids but keeps the one unread entry.
        notices.resetNoticeController();
        QVERIFY(notices.notices().empty() && notices.readNoticeIds().isEmpty());
        QCOMPARE(notices.unreadNotices().size(), size_t(1)); // recomputed by the next load

        OrderController orders;
        orders.publishOrderList({OrderInfo{}});
        orders.clearListController();
        QVERIFY(orders.orders().empty());
    }

    void registeredInOrderAndFoundByType() {
        // The registry is shared state, so this case starts and ends with it empty.
        registry().clear();
        ApiClient client;
        // Construction and registration are separate steps: the set exists here, but nothing in it
        // can be found yet.
        const AppControllers set = constructAppControllerSet(client);
        QVERIFY(!registry().find<AppController>()); // constructed, not yet registered
        registerAppControllerSet(registry(), set);
        QCOMPARE(registry().find<AppController>(), set.app);
        QCOMPARE(registry().find<UserController>(), set.user);
        QCOMPARE(registry().find<SubscribeController>(), set.subscribe);
        QCOMPARE(registry().find<ServerController>(), set.server);
        QCOMPARE(registry().find<PlanController>(), set.plan);
        QCOMPARE(registry().find<NoticeController>(), set.notice);
        QCOMPARE(registry().find<OrderController>(), set.order);
        // findByName returns the same object when given the class name as text.
        QCOMPARE(registry().findByName("AppController"), set.app);
        registry().clear();
    }
};

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AppControllersTest)
#include "test_app_controllers.moc"
