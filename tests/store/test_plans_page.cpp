// The plans tab against the dev backend: the cards' periods and the one radio over all cards, the
// custom-plan card, the refreshes and their gates, the buy checks with their warning dialogs, and
// the plan order (unpaid orders, coupons, failures and the mail), also while a refresh replaces the
// list; the page itself loaded under the offscreen platform.
#include "StoreTestKit.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/Orders.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "store/PlansPageController.h"
#include "store/StoreSetup.h"

#include <QDir>
#include <cmath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {
const Json kPlanP1 = Json::parse(R"({"id":7,"group_id":1,"transfer_enable":100,"name":"P1","show":1,"sort":1,
  "renew":1,"month_price":1000,"year_price":10000,"reset_traffic_method":1,"created_at":1700000000,"updated_at":1700000000})");

// Converts the Latin-1 literal name to a QString for StoreWorld::findItem, which returns null when
// nothing under root has that object name; the tests use that null both to assert absence and to
// poll for cards appearing.
QQuickItem* findItem(QQuickItem* root, const char* name) {
    return StoreWorld::findItem(root, QString::fromLatin1(name));
}

// The periods a card shows: "label price index" each.
QStringList periodsOf(PlanListModel& model, int row) {
    // Reads the card's PeriodsRole, a list of maps, in the order the model gives it. Each map
    // becomes one "label price index" string, e.g. {label: monthly_payment, price: ¥10.0, index:
    // 0} gives "monthly_payment ¥10.0 0". A row without periods gives an empty list.
    QStringList out;
    for (const QVariant& v : model.data(model.index(row), PlanListModel::PeriodsRole).toList()) {
        const QVariantMap m = v.toMap();
        out << QStringLiteral("%1 %2 %3")
                   .arg(m["label"].toString(), m["price"].toString(), m["index"].toString());
    }
    return out;
}
// The texts under `root` whose height is not the one their lines need ("text height/needed"): a
// layout gave them the height of a narrower width.
QStringList misfitTexts(QQuickItem* root) {
    // Walks every QQuickItem in root's QObject tree, not only its direct children, so texts nested
    // inside a card's layouts are included.
    QStringList out;
    const QList<QQuickItem*> items = root->findChildren<QQuickItem*>();
    for (QQuickItem* item : items) {
        // Hidden items and anything that is not a QQuickText are skipped, so only visible texts
        // are judged.
        if (!item->isVisible() || !item->inherits("QQuickText")) continue;
        // Layouts round sizes to whole pixels.
        if (std::abs(item->height() - item->implicitHeight()) >= 1)
            out << QStringLiteral("%1 %2/%3").arg(item->property("text").toString()).arg(item->height()).arg(
                       item->implicitHeight());
    }
    // Empty means every visible text fits. A text laid out at 20 px that needs 40.5 px is reported
    // as "its-text 20/40.5".
    return out;
}
} // namespace

// A Qt Test class in which each private slot is one test. init() runs before every test with a
// fresh world, the account loaded and the page opened, and cleanup() tears the world down after
// it. The helpers below act on the controller through its public calls only.
class TestPlansPage : public QObject {
    Q_OBJECT
    StoreWorld world;
    // A QPointer turns null if the controller object is destroyed, for instance after
    // registry().remove<PlansPageController>() in scheduledRefreshReachesThePage. After that,
    // plans() and model() must not be used.
    QPointer<PlansPageController> page;

    PlansPageController* plans() { return page.data(); }
    // Dereferences plans() without a check, so this is only valid while the page controller lives.
    PlanListModel& model() { return plans()->model(); }

    // The tab's controller as the page gets it, after its first load.
    void openPage() {
        // Builds the controller from the world's parts and registers it, so registry lookups such
        // as findExisting<PlansPageController>, and the page QML, find this same instance.
        page = registry().put(new PlansPageController(PlansPageController::Targets::from(world.parts())));
        // Waits for the first load to end, so every test starts with the plans rows already built.
        QVERIFY(StoreWorld::waitFor([&] { return !page->isFirstLoad(); }));
    }

    void loadAccount() {
        // runTask waits for the coroutine to finish. The subscription is loaded before the user
        // info, each with true as its argument, so the page sees the backend's current plan_id.
        runTask([&]() -> QCoro::Task<> {
            co_await world.controllers.subscribe->loadSubscription(true);
            co_await world.controllers.user->loadUserInfo(true);
        });
    }

    // Changing the backend data alone is not enough; the account is reloaded so the controllers,
    // and through them the cards, pick up the new current plan.
    void setSubscriptionPlan(qint64 planId) {
        world.setData("/users/0/subscribe/plan_id", planId);
        loadAccount();
    }

    // The index of the radio of a plan's period name.
    int radio(qint64 planId, const char* name) {
        // periodIndexTable maps a plan id to its period names and their radio indexes. An unknown
        // plan or name gives -1. In the fixture, radio(9, "resetPrice") is 3 and radio(7, "year")
        // is 1.
        return plans()->periodIndexTable().value(planId).value(QString::fromLatin1(name), -1);
    }

    void choose(qint64 planId, const char* name, const char* key) {
        // Selects the radio by its index across all cards and passes the period key alongside it.
        plans()->choosePeriod(radio(planId, name), QString::fromLatin1(key));
    }

    // Presses buy and waits until the order ends (the card's busy flag falls).
    void buyAndWait(int index) {
        // The press only starts the order.
        plans()->onBuyPressed(index);
        // The short wait lets the order start and set the busy flag. Without it, the wait below
        // could pass at once, before anything was busy.
        QTest::qWait(10);
        // Ends once no card is busy, which is when the order has finished in any of its outcomes.
        QVERIFY(StoreWorld::waitFor([&] { return !plans()->anyBusy(); }));
    }

private slots:
    void initTestCase() { world.initTestCase(); }
    void init() {
        world.init();
        loadAccount();
        openPage();
    }
    void cleanup() { world.cleanup(); }
    void cleanupTestCase() { world.cleanupTestCase(); }

    // Row 0 is the custom card, so plan rows start at 1. Period indexes run on across the cards:
    // P1 has 0 and 1, P2 has 2 and 3. Prices are in hundredths, so a month_price of 1000 shows as
    // ¥10.0.
    void cardsAndPeriods() {
        // Subscription plan 9: P1 offers month and year, P2 month and its data reset.
        QCOMPARE(plans()->plans().size(), std::size_t(2));
        QVERIFY(model().hasCustomRow());
        QCOMPARE(model().rowCount(), 3);
        QCOMPARE(model().data(model().index(0), PlanListModel::KindRole).toString(),
                 QStringLiteral("custom"));
        QCOMPARE(periodsOf(model(), 1), (QStringList{"monthly_payment ¥10.0 0", "annual_payment ¥100.0 1"}));
        QCOMPARE(periodsOf(model(), 2), (QStringList{"monthly_payment ¥15.0 2", "data_reset_pkg ¥5.0 3"}));
        // The current plan (9) is on row 2, so only that row has IsCurrentPlanRole set.
        QVERIFY(!model().data(model().index(1), PlanListModel::IsCurrentPlanRole).toBool());
        QVERIFY(model().data(model().index(2), PlanListModel::IsCurrentPlanRole).toBool());
        QCOMPARE(model().data(model().index(2), PlanListModel::ResetPriceTextRole).toString(),
                 QStringLiteral("¥5.0"));
        // A card that offers no data reset shows "--" in place of a reset price.
        QCOMPARE(model().data(model().index(1), PlanListModel::ResetPriceTextRole).toString(),
                 QStringLiteral("--"));
        QCOMPARE(model().data(model().index(2), PlanListModel::TrafficTextRole).toString(),
                 QStringLiteral("300GB/month"));
        QCOMPARE(model().data(model().index(2), PlanListModel::ResetCycleTextRole).toString(),
                 QStringLiteral("1st_monthly"));
        QVERIFY(model().data(model().index(1), PlanListModel::HasDetailsRole).toBool());
        QVERIFY(!model().data(model().index(2), PlanListModel::HasDetailsRole).toBool());
        QCOMPARE(model().data(model().index(2), PlanListModel::BuyLabelRole).toString(),
                 QStringLiteral("renew_now"));
        QCOMPARE(model().data(model().index(1), PlanListModel::BuyLabelRole).toString(),
                 QStringLiteral("buy_now"));
        // featuresOf takes a plan id, not a row; 7 here is P1.
        const QVariantList features = plans()->featuresOf(7);
        QCOMPARE(features.size(), 2);
        QCOMPARE(features[1].toMap()["support"].toBool(), false);

        // One radio over all cards: P1/year, then P2/month leaves only P2/month checked.
        choose(7, "year", "year_price");
        QCOMPARE(plans()->selectedPeriodIndex(), 1);
        choose(9, "month", "month_price");
        QCOMPARE(plans()->selectedPeriodIndex(), 2);
        QCOMPARE(world.controllers.app->selectedPeriodKey(), QStringLiteral("month_price"));
        // Choosing the current plan's data reset makes its button a purchase, not a renewal.
        choose(9, "resetPrice", "reset_price");
        QCOMPARE(model().data(model().index(2), PlanListModel::BuyLabelRole).toString(),
                 QStringLiteral("buy_now"));

        // With plan 7 current, P2 shows no reset row but keeps its index 3.
        setSubscriptionPlan(7);
        QCOMPARE(periodsOf(model(), 2), (QStringList{"monthly_payment ¥15.0 2"}));
        QCOMPARE(radio(9, "resetPrice"), 3);
        QVERIFY(model().data(model().index(1), PlanListModel::IsCurrentPlanRole).toBool());
        // Without a subscription plan no card shows the reset row.
        world.setData("/users/0/subscribe/plan_id", nullptr);
        loadAccount();
        QCOMPARE(periodsOf(model(), 2), (QStringList{"monthly_payment ¥15.0 2"}));
    }

    // With plans present the custom card leads; with none there is no row at all. The custom card
    // is shown only when both the app configuration allows it and at least one plan exists.
    void customPlanCard() {
        // Shown first with plans; with no plan the list is empty (the custom card needs a plan).
        QCOMPARE(model().rowCount(), 3);
        // refreshPlansPage(true, true) is awaited, so the counts below already reflect the
        // refreshed list.
        world.setData("/plans", Json::array());
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        QCOMPARE(plans()->plans().size(), std::size_t(0));
        QCOMPARE(model().rowCount(), 0);
        // Without the app configuration's custom_plan, plans only.
        world.setData("/plans", world.fixture["plans"]);
        // A default AppConfig with custom_plan switched off; after the refresh only the two plan
        // rows remain, and row 0 is a plan.
        AppConfig config;
        config.custom_plan = false;
        world.controllers.app->setAppConfig(config);
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        QCOMPARE(model().rowCount(), 2);
        QCOMPARE(model().data(model().index(0), PlanListModel::KindRole).toString(), QStringLiteral("plan"));
    }

    // Each row names a change to make to the backend's plans, the row count expected after the
    // refresh, and the dataChanged announcements expected as "row roleName".
    void refreshKeepsTheRows_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("rowsAfter");
        // "row role" of every change the view hears of.
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("same plans") << "none" << 3 << QStringList{};
        // A coupon typed on P1 (row 1) is cleared by the refresh, so only row 1's couponText is
        // announced.
        QTest::newRow("a typed coupon is emptied") << "coupon" << 3 << QStringList{"1 couponText"};
        // P1's new month price announces only row 1's periods role.
        QTest::newRow("a new price") << "price" << 3 << QStringList{"1 periods"};
        QTest::newRow("one more plan") << "added" << 4 << QStringList{};
        QTest::newRow("no plan left") << "emptied" << 0 << QStringList{};
    }
    // The spies check that the refresh never resets the model. Inserts and removals only happen
    // when the list grows or shrinks, and each is exactly one block.
    void refreshKeepsTheRows() {
        // A refresh tells the cards only what changed: no card is made again for a plan still listed.
        QFETCH(QString, change);
        QFETCH(int, rowsAfter);
        QFETCH(QStringList, announced);
        // A copy of the fixture's plans; editing it does not change world.fixture, which other
        // tests read.
        Json data = world.fixture["plans"];
        if (change == "coupon") plans()->setCouponText(7, QStringLiteral("AB12"));
        if (change == "price") data[0]["month_price"] = 1200;
        if (change == "added") {
            Json third = data[0];
            third["id"] = 11;
            third["name"] = "P3";
            third["sort"] = 3;
            data.push_back(third);
        }
        if (change == "emptied") data = Json::array();
        world.setData("/plans", data);
        // Writing the backend data does not touch the model; the rows stay at 3 until the refresh
        // below.
        QCOMPARE(model().rowCount(), 3);
        QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
        QStringList heard;
        // Records every changed role of every row in the range. A signal with an empty roles list
        // records nothing.
        connect(&model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        for (const int role : roles)
                            heard << QStringLiteral("%1 %2").arg(row).arg(
                                         QString::fromLatin1(model().roleNames().value(role)));
                });
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        // The lambda captures heard by reference. Disconnecting here stops later model changes
        // from writing into that local after the test returns.
        disconnect(&model(), &QAbstractItemModel::dataChanged, this, nullptr);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(heard, announced);
        QCOMPARE(model().rowCount(), rowsAfter);
        // For "added" the single insert starts at row 3, right after the custom card and the two
        // plans. For "emptied" the single removal starts at row rowsAfter (0), custom row
        // included.
        QCOMPARE(inserted.size(), rowsAfter > 3 ? 1 : 0);
        QCOMPARE(removed.size(), rowsAfter < 3 ? 1 : 0);
        if (!inserted.isEmpty()) QCOMPARE(inserted[0][1].toInt(), 3);
        if (!removed.isEmpty()) QCOMPARE(removed[0][1].toInt(), rowsAfter);
        // The rows read as a fresh list would.
        if (change == "price")
            QCOMPARE(periodsOf(model(), 1), (QStringList{"monthly_payment ¥12.0 0", "annual_payment ¥100.0 1"}));
        if (change == "added")
            QCOMPARE(model().data(model().index(3), PlanListModel::NameRole).toString(), QStringLiteral("P3"));
    }

    // Manual taps are gated to one per 60,000 ms after the last manual refresh. The clock is fixed
    // so that 59,999 ms is refused and 60,000 ms is allowed.
    void manualRefreshGate() {
        const qint64 start = 1'800'000'000'000;
        Clock::setFixedNowMs(start);
        // Clears the recorded calls so fetches() counts only this test's requests.
        world.backend->reset();
        auto fetches = [&] { return world.count("/api/v1/guest/plan/fetch"); };
        // A tap waits for loading to end; the extra 20 ms lets the message that follows a refresh
        // arrive before texts() is read.
        auto tap = [&] {
            plans()->onPlansRefreshTapped();
            QVERIFY(StoreWorld::waitFor([&] { return !plans()->isLoading(); }));
            QTest::qWait(20);
        };
        tap();
        QCOMPARE(fetches(), 1);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("refresh_success"));
        QCOMPARE(plans()->lastManualRefreshMs(), start);

        // 59,999 ms after the stamp: no fetch, and a message that is not green.
        Clock::setFixedNowMs(start + 59'999);
        tap();
        QCOMPARE(fetches(), 1);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("refresh_too_frequently"));
        QVERIFY(!world.messages.shown.last().green);

        Clock::setFixedNowMs(start + 60'000);
        tap();
        QCOMPARE(fetches(), 2);

        // While a refresh runs a tap does nothing; a pull still refreshes.
        Clock::setFixedNowMs(start + 200'000);
        // The next fetch is held for 300 ms, so the refresh below is still loading while the tap
        // and the pull happen.
        world.script({{"path", "/api/v1/guest/plan/fetch"}, {"delayMs", 300}, {"times", 1}});
        // spawn starts the refresh without waiting for it, unlike runTask.
        spawn(plans()->refreshPlansPage(true, true), QStringLiteral("slow refresh"));
        QVERIFY(StoreWorld::waitFor([&] { return fetches() == 3; }));
        QVERIFY(plans()->isLoading());
        const qsizetype shownBefore = world.messages.shown.size();
        // A tap during a load causes neither a fetch nor a message. A pull, by contrast, starts
        // its own fetch (the fourth).
        plans()->onPlansRefreshTapped();
        QTest::qWait(30);
        QCOMPARE(fetches(), 3);
        QCOMPARE(world.messages.shown.size(), shownBefore);
        plans()->onPlansPulledToRefresh();
        QVERIFY(StoreWorld::waitFor([&] { return fetches() == 4; }));
        QVERIFY(StoreWorld::waitFor(
            [&] { return world.messages.texts().contains("refresh_success") && !plans()->isLoading(); }));
    }

    // Even when the fetch fails with 500, a pull clears the chosen period (index -1) and the
    // coupon, keeps the two plans already listed, and writes the clock's time as the refresh
    // stamp.
    void refreshClearsChoiceAndStampsEvenOnFailure() {
        choose(7, "month", "month_price");
        plans()->setCouponText(7, QStringLiteral("AB12"));
        runTask([&]() -> QCoro::Task<> {
            // Sets the stored stamp to the known old value 5, so the final comparison proves it
            // was overwritten with the fixed time.
            co_await setPreference(QString::fromLatin1(pref::PLANS_REFRESH_TIME), 5);
        });
        world.script(
            {{"path", "/api/v1/guest/plan/fetch"}, {"status", 500}, {"body", {{"message", "down"}}}});
        Clock::setFixedNowMs(1'900'000'000'000);
        plans()->onPlansPulledToRefresh();
        QVERIFY(StoreWorld::waitFor([&] { return world.messages.texts().contains("refresh_success"); }));
        // Kept as it is: a failed load still says it refreshed, and the stamp is written.
        QCOMPARE(plans()->selectedPeriodIndex(), -1);
        QCOMPARE(plans()->couponText(7), QString());
        QCOMPARE(plans()->plans().size(), std::size_t(2));
        QCOMPARE(prefInt(QString::fromLatin1(pref::PLANS_REFRESH_TIME)),
                 std::optional<qint64>(1'900'000'000'000));
        // The server's message "down" is never shown.
        QVERIFY(!world.messages.texts().contains("down"));
    }

    // 12 hours is 43,200,000 ms. A stamp 43,199,000 ms old is one second short, so there is no
    // fetch, yet the stamp is still moved to now. Once the stamp is removed, the same call
    // fetches.
    void scheduledRefreshGate() {
        // The refresh of all sections keeps the page's own 12-hour gate.
        world.backend->reset();
        const qint64 now = 1'900'000'000'000;
        Clock::setFixedNowMs(now);
        runTask([&]() -> QCoro::Task<> {
            co_await setPreference(QString::fromLatin1(pref::PLANS_REFRESH_TIME), now - 43'199'000);
            co_await plans()->refreshPlansPage(true);
        });
        QCOMPARE(world.count("/api/v1/guest/plan/fetch"), 0);
        QCOMPARE(prefInt(QString::fromLatin1(pref::PLANS_REFRESH_TIME)), std::optional<qint64>(now));
        runTask([&]() -> QCoro::Task<> {
            co_await removePreference(QString::fromLatin1(pref::PLANS_REFRESH_TIME));
            co_await plans()->refreshPlansPage(true);
        });
        QCOMPARE(world.count("/api/v1/guest/plan/fetch"), 1);
    }

    // Each row sets whether the plan is active, whether data is left, the current plan id (0 for
    // none) and the reset_traffic_method of plans[1]. It then picks a card index into plans() (0
    // is plan 7, 1 is plan 9) and a period name. The expected outcome is either a warning's text
    // key or "order".
    void buyCases_data() {
        QTest::addColumn<bool>("planActive");
        QTest::addColumn<bool>("trafficLeft");
        QTest::addColumn<qint64>("currentPlan"); // 0: none
        QTest::addColumn<qint64>("currentMethod");
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("outcome"); // a dialog's text, or "order"
        QTest::newRow("a: another plan while valid") << true << true << qint64(9) << qint64(0) << 0 << "month"
                                                     << "subscribe_current_plan_valid_warn";
        QTest::newRow("b: same plan out of data") << true << false << qint64(9) << qint64(0) << 1 << "month"
                                                  << "subscribe_plan_valid_no_data";
        // Plan 9 with reset_traffic_method 2 and no active plan warns before any order is made.
        QTest::newRow("c: same plan without expiry")
            << false << true << qint64(9) << qint64(2) << 1 << "month"
            << "no_expire_plan_warning";
        QTest::newRow("d: same plan renewed") << true << true << qint64(9) << qint64(0) << 1 << "month"
                                              << "order";
        QTest::newRow("d: no current plan") << true << true << qint64(0) << qint64(0) << 0 << "year"
                                            << "order";
        QTest::newRow("d: expired, another plan") << false << true << qint64(9) << qint64(0) << 0 << "month"
                                                  << "order";
        // Its text with the expiry: resetWarningShowsTheExpiry.
        QTest::newRow("e: data reset") << true << true << qint64(9) << qint64(0) << 1 << "resetPrice"
                                       << "reset_pck_warning";
        // A data reset of the current plan still meets the warnings that come first.
        QTest::newRow("b before e: reset while out of data")
            << true << false << qint64(9) << qint64(0) << 1 << "resetPrice"
            << "subscribe_plan_valid_no_data";
        QTest::newRow("c before e: reset of a plan without expiry")
            << false << true << qint64(9) << qint64(2) << 1 << "resetPrice"
            << "no_expire_plan_warning";
    }
    // Sets the backend plans and the current plan, reloads the account and refreshes the page so
    // the cards reflect them, then sets the home state and selects the row's radio.
    void buyCases() {
        QFETCH(bool, planActive);
        QFETCH(bool, trafficLeft);
        QFETCH(qint64, currentPlan);
        QFETCH(qint64, currentMethod);
        QFETCH(int, card);
        QFETCH(QString, period);
        QFETCH(QString, outcome);
        // No pending order is in the way.
        world.changeOrder({{"trade_no", "T1"}, {"status", 2}});
        Json plansData = world.fixture["plans"];
        plansData[1]["reset_traffic_method"] = currentMethod;
        world.setData("/plans", plansData);
        // A currentPlan of 0 is written as JSON null.
        world.setData("/users/0/subscribe/plan_id", currentPlan ? Json(currentPlan) : Json());
        loadAccount();
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        world.home->setIsPlanActive(planActive);
        world.home->setHasTrafficLeft(trafficLeft);
        const qint64 planId = plans()->plans()[std::size_t(card)].id;
        // The key is left empty; the selection is made through the radio index alone.
        plans()->choosePeriod(radio(planId, period.toLatin1().constData()), QString());

        QSignalSpy warnings(plans(), &PlansPageController::warningRequested);
        // Resetting the backend after setup means the counts below measure only this press.
        world.backend->reset();
        plans()->onBuyPressed(card);
        // Without a warning, the press saves one order and pushes /buy onto the route stack.
        if (outcome == QLatin1String("order")) {
            QCOMPARE(warnings.size(), 0);
            QVERIFY(StoreWorld::waitFor([&] { return world.count("/api/v1/user/order/save") == 1; }));
            QVERIFY(StoreWorld::waitFor([&] { return !plans()->anyBusy(); }));
            QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
            return;
        }
        // A warning carries the card's plan id and the dialog's text key, and nothing is fetched
        // before it is answered.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0][0].toLongLong(), planId);
        QCOMPARE(warnings[0][1].toString(), outcome);
        QCOMPARE(world.count("/api/v1/user/order/fetch"), 0);
        // Confirming orders the card's plan.
        plans()->confirmPlanOrder(planId);
        QVERIFY(StoreWorld::waitFor([&] { return world.count("/api/v1/user/order/save") == 1; }));
        const Json save = world.calls("/api/v1/user/order/save")[0];
        QCOMPARE(js(save["body"]["plan_id"]), js(Json(planId)));
    }

    // A translator that turns reset_pck_warning into a template with {planExpireTime} shows that
    // the warning fills in the plan's expiry time.
    void resetWarningShowsTheExpiry() {
        // The warning's own text with its time, in the local time of TZ (UTC here).
        class WithPlaceholder final : public Translator {
        public:
            // Any other key translates to itself.
            QString translate(const QString& key) const override {
                return key == QLatin1String("reset_pck_warning") ? QStringLiteral("until {planExpireTime}?")
                                                                 : key;
            }
        } translator;
        // Installed before the press, because the warning text is produced during onBuyPressed.
        installTranslator(&translator);
        choose(9, "resetPrice", "reset_price");
        QSignalSpy warnings(plans(), &PlansPageController::warningRequested);
        plans()->onBuyPressed(1);
        // The world's translator is restored before the comparisons. A failing QCOMPARE returns
        // early, and without this the test translator, a local, would stay installed.
        uninstallTranslator(&translator);
        installTranslator(&world.translator);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0][1].toString(), QStringLiteral("until 2025-01-31 12:00:00?"));
    }

    // An order is refused locally, and no request is made, when no period is chosen, when the
    // chosen period belongs to another card, or when the app is connected. The connected check
    // also stops a direct createPlanOrder call.
    void refusals() {
        world.backend->reset();
        // No period chosen, or one of another card.
        plans()->onBuyPressed(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("please_choose_a_plan"));
        choose(9, "month", "month_price");
        // P2's month is chosen but P1's card (0) is pressed, which counts as no choice for that
        // card.
        plans()->onBuyPressed(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("please_choose_a_plan"));
        // Connected: refused before anything else.
        world.controllers.app->setConnected(true);
        plans()->onBuyPressed(1);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("buy_refuse_must_disconnect"));
        runTask([&]() -> QCoro::Task<> { co_await plans()->createPlanOrder(1); });
        QCOMPARE(world.messages.texts().last(), QStringLiteral("buy_refuse_must_disconnect"));
        world.controllers.app->setConnected(false);
        // The wait gives any late request time to be counted before the checks that none was made.
        QTest::qWait(30);
        QCOMPARE(world.count("/api/v1/user/order/fetch"), 0);
        QCOMPARE(world.count("/api/v1/user/order/save"), 0);
    }

    // The newest order is pending, so it is reused: its trade number becomes current, /buy opens,
    // plan 7 is selected, and neither a coupon check nor a new order is sent.
    void unpaidOrderIsReused() {
        // T1 is pending and the newest order: reused, no coupon check, no new order.
        world.setData("/orders/0/trade_no", "OLD");
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        plans()->setCouponText(7, QStringLiteral("AB12"));
        buyAndWait(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("detected_unpaid_order"));
        QCOMPARE(world.controllers.app->currentTradeNo(), std::optional<QString>(QStringLiteral("OLD")));
        QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
        QCOMPARE(world.count("/api/v1/user/coupon/check"), 0);
        QCOMPARE(world.count("/api/v1/user/order/save"), 0);
        QVERIFY(world.controllers.app->selectedPlan().has_value());
        QCOMPARE(world.controllers.app->selectedPlan()->id, qint64(7));
    }

    // Only the newest order is looked at: a paid order made after a pending one means a new order.
    void newerOrderAheadOfAPendingOne() {
        // Adds a paid order (status 1), with timestamps set, behind the fixture's orders. The test
        // then expects the newest order to be this paid one, so a fresh order is saved.
        Json orders = world.fixture["orders"];
        Json paid = orders[0];
        paid["trade_no"] = "NEWER";
        paid["status"] = 1;
        paid["created_at"] = 1700000000;
        paid["updated_at"] = 1700000000;
        orders.push_back(paid);
        world.setData("/orders", orders);
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        buyAndWait(0);
        QCOMPARE(world.count("/api/v1/user/order/save"), 1);
        QVERIFY(!world.messages.texts().contains("detected_unpaid_order"));
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_success"));
        const std::optional<QString> trade = world.controllers.app->currentTradeNo();
        QVERIFY(trade.has_value());
        // The current trade number belongs to the new order, not to either existing one.
        QVERIFY(*trade != QLatin1String("T1") && *trade != QLatin1String("NEWER"));
        QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
    }

    // A pending newest order without a trade number names nothing to pay: no purchase page, the
    // failure text and the mail, as when a new order comes back without one.
    void pendingOrderWithoutTradeNumber() {
        // The newest order stays pending but its trade number is empty. The buy then fails without
        // a save, shows a non-green failure text, leaves the stack at /fullapp and sends one mail.
        world.setData("/orders/0/trade_no", "");
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        buyAndWait(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_failed_unknown_error"));
        QVERIFY(!world.messages.shown.last().green);
        QVERIFY(!world.controllers.app->currentTradeNo().has_value());
        QCOMPARE(world.stack(), QStringList{"/fullapp"});
        QCOMPARE(world.count("/api/v1/user/order/save"), 0);
        QVERIFY(StoreWorld::waitFor([&] { return world.mailsSent() == 1; }));
    }

    // Columns: the typed coupon, the expected coupon-check body ("" for no check), and the
    // expected save body.
    void orderBodies_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("save");
        // " AB12 " is trimmed to "AB12" in both the check body and the save body.
        QTest::newRow("trimmed coupon") << " AB12 "
                                        << R"({"code":"AB12","plan_id":7})"
                                        << R"({"period":"month_price","plan_id":7,"coupon_code":"AB12"})";
        QTest::newRow("no coupon") << ""
                                   << ""
                                   << R"({"period":"month_price","plan_id":7})";
        // Blanks only count as no coupon: there is no check and no coupon_code in the save.
        QTest::newRow("blanks only") << "   "
                                     << ""
                                     << R"({"period":"month_price","plan_id":7})";
    }
    // With the newest order not pending (status 1), a new order is saved. The other card's coupon
    // "OTHER" neither reaches the requests nor survives the order.
    void orderBodies() {
        QFETCH(QString, coupon);
        QFETCH(QString, check);
        QFETCH(QString, save);
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        plans()->setCouponText(9, QStringLiteral("OTHER"));
        plans()->setCouponText(7, coupon);
        buyAndWait(0);
        const Json checks = world.calls("/api/v1/user/coupon/check");
        QCOMPARE(checks.size(), check.isEmpty() ? std::size_t(0) : std::size_t(1));
        if (!check.isEmpty()) QCOMPARE(js(checks[0]["body"]), js(Json(Json::parse(check.toStdString()))));
        const Json saves = world.calls("/api/v1/user/order/save");
        QCOMPARE(saves.size(), std::size_t(1));
        // Compares the serialized save body with the serialized expected JSON.
        QCOMPARE(QString::fromStdString(saves[0]["body"].dump()),
                 QString::fromStdString(Json::parse(save.toStdString()).dump()));
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_success"));
        QVERIFY(world.messages.shown.last().green);
        QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
        QVERIFY(world.controllers.app->currentTradeNo().has_value());
        // A checked coupon is recorded only when a check was made.
        QCOMPARE(world.controllers.app->checkedCoupon().has_value(), !check.isEmpty());
        // The other card's field was emptied; this one shows its trimmed text.
        QCOMPARE(plans()->couponText(9), QString());
        // The card's own field now shows the trimmed text, so " AB12 " reads back as "AB12".
        QCOMPARE(plans()->couponText(7), coupon.trimmed());
        QCOMPARE(world.mailsSent(), 0);
    }

    // "ab 12" is refused locally: the error is set on plan 7 and on its model row 1, and no order
    // request goes out. Typing again clears the error.
    void invalidCouponStopsBeforeAnyRequest() {
        world.backend->reset();
        choose(7, "month", "month_price");
        plans()->setCouponText(7, QStringLiteral("ab 12"));
        world.home->setIsPlanActive(false);
        buyAndWait(0);
        QCOMPARE(plans()->couponError(7), QStringLiteral("please_enter_valid_coupon"));
        QCOMPARE(model().data(model().index(1), PlanListModel::CouponErrorRole).toString(),
                 QStringLiteral("please_enter_valid_coupon"));
        QCOMPARE(world.count("/api/v1/user/order/fetch"), 0);
        QCOMPARE(world.count("/api/v1/user/order/save"), 0);
        // Editing the field takes the message away.
        plans()->setCouponText(7, QStringLiteral("ab12"));
        QCOMPARE(plans()->couponError(7), QString());
    }

    // A 500 reply shows the server's message, a 400 reply shows the generic text, and a hang past
    // the timeout shows the generic text too. Each case sends one PAYMENT_FAILED mail.
    void orderFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with message") << 500 << false << "库存不足";
        QTest::newRow("400") << 400 << false << "order_create_failed_unknown_error";
        QTest::newRow("time-out") << 200 << true << "order_create_failed_unknown_error";
    }
    void orderFailures() {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(QString, shown);
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        // Shortens both timeouts to 500 ms so the hanging save fails quickly.
        world.client->setTimeouts(500ms, 500ms);
        if (hang)
            world.script({{"path", "/api/v1/user/order/save"}, {"hang", true}});
        else
            world.script({{"path", "/api/v1/user/order/save"},
                          {"status", status},
                          {"body", {{"message", "库存不足"}}}});
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        buyAndWait(0);
        // Restored before the comparisons, so a failing check does not leave the short timeouts
        // for later tests.
        world.client->setTimeouts(StoreWorld::kApiTimeout, StoreWorld::kApiTimeout);
        QCOMPARE(world.messages.texts().last(), shown);
        QVERIFY(!world.messages.shown.last().green);
        QCOMPARE(world.stack(), (QStringList{"/fullapp"}));
        QVERIFY(StoreWorld::waitFor([&] { return world.mailsSent() == 1; }));
        const Json mail = world.calls("/api/v1/custom/sendEmailToUser")[0]["body"];
        QCOMPARE(js(mail), js(Json((Json{{"email", "buyer@kivo.test"}, {"email_type", "PAYMENT_FAILED"}}))));
        // After 50 more ms the count is still 1, so the failure sends exactly one mail.
        QTest::qWait(50);
        QCOMPARE(world.mailsSent(), 1);
    }

    // Once the user info is published as empty, a failed order still shows the server's message
    // but sends no mail.
    void failedOrderWithoutUserSendsNoMail() {
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.controllers.user->publishUserInfo(std::nullopt);
        world.script({{"path", "/api/v1/user/order/save"}, {"status", 500}, {"body", {{"message", "售罄"}}}});
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        buyAndWait(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("售罄"));
        QTest::qWait(50);
        QCOMPARE(world.count("/api/v1/custom/sendEmailToUser"), 0);
    }

    // Busy state follows the plan id, not the row. After the refresh puts P2 first, P1's spinner
    // sits on row 2. The order sends P1 and the coupon AB12 that were typed before the refresh
    // cleared the field.
    void refreshDuringRunningOrder() {
        // The order of P1 (index 0) waits; meanwhile a refresh puts P1 last and P2 first.
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.home->setIsPlanActive(false);
        // The order's answer waits until the refresh and the press below have been seen.
        world.script({{"path", "/api/v1/user/order/save"}, {"hang", true}, {"times", 1}});
        choose(7, "month", "month_price");
        plans()->setCouponText(7, QStringLiteral("AB12"));
        plans()->onBuyPressed(0);
        QVERIFY(StoreWorld::waitFor([&] { return world.count("/api/v1/user/order/save") == 1; }));
        QVERIFY(plans()->isBusy(7));
        Json reordered = Json::array({world.fixture["plans"][1], world.fixture["plans"][0]});
        // Sort 0 on P2 puts it first, which the check on plans()[0] confirms.
        reordered[0]["sort"] = 0;
        world.setData("/plans", reordered);
        // A slow refresh, as on a busy machine: the order still waits for it.
        world.script({{"path", "/api/v1/guest/plan/fetch"}, {"delayMs", 300}, {"times", 1}});
        // Awaited in full while the save still hangs.
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        QCOMPARE(plans()->plans()[0].id, qint64(9));
        // The spinner stays on P1's card, now the last one; the coupon fields are cleared.
        QVERIFY(plans()->isBusy(7));
        QVERIFY(!plans()->isBusy(9));
        QVERIFY(model().data(model().index(2), PlanListModel::BusyRole).toBool());
        QVERIFY(!model().data(model().index(1), PlanListModel::BusyRole).toBool());
        QCOMPARE(plans()->couponText(7), QString());
        // Another card's press is ignored while an order runs.
        world.controllers.app->setConnected(true);
        const qsizetype shownBefore = world.messages.shown.size();
        plans()->onBuyPressed(0);
        QCOMPARE(world.messages.shown.size(), shownBefore);
        world.controllers.app->setConnected(false);
        QVERIFY(plans()->isBusy(7));
        // Releases the held save, letting the running order finish successfully.
        world.backend->releaseHanging();
        QVERIFY(StoreWorld::waitFor([&] { return !plans()->anyBusy(); }));
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_success"));
        QVERIFY(!model().data(model().index(2), PlanListModel::BusyRole).toBool());
        QCOMPARE(world.controllers.app->selectedPlan()->id, qint64(7));
        QCOMPARE(js(world.calls("/api/v1/user/order/save")[0]["body"]["plan_id"]), js(Json(7)));
        QCOMPARE(js(world.calls("/api/v1/user/order/save")[0]["body"]["coupon_code"]), js(Json("AB12")));
    }

    // The order takes its period from the card's radio (month_price), not from the app-wide key
    // set to reset_price, and then sets the app-wide key back to month_price.
    void periodComesFromTheCardsRadio() {
        // A reset order on the home tab leaves the app-wide key at "reset_price"; the card still
        // shows its month radio chosen.
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.home->setIsPlanActive(false);
        choose(7, "month", "month_price");
        world.controllers.app->setSelectedPeriodKey(QStringLiteral("reset_price"));
        buyAndWait(0);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_success"));
        QCOMPARE(js(world.calls("/api/v1/user/order/save")[0]["body"]["period"]), js(Json("month_price")));
        QCOMPARE(world.controllers.app->selectedPeriodKey(), QStringLiteral("month_price"));
    }

    // A scheduler's plans refresh reaches this page while the controller is registered; once it is
    // removed, the same call fetches nothing.
    void scheduledRefreshReachesThePage() {
        // The scheduler's plans-page refresh is this page's refresh while it lives.
        auto* scheduler = registry().find<RefreshScheduler>();
        QVERIFY(scheduler && registry().findExisting<PlansPageController>());
        world.backend->reset();
        runTask([&]() -> QCoro::Task<> {
            // Removing the stamp keeps the 12-hour gate from skipping the fetch.
            co_await removePreference(QString::fromLatin1(pref::PLANS_REFRESH_TIME));
            co_await world.refreshSteps.refreshPlansPage(true);
        });
        QCOMPARE(world.count("/api/v1/guest/plan/fetch"), 1);
        registry().remove<PlansPageController>();
        runTask([&]() -> QCoro::Task<> { co_await world.refreshSteps.refreshPlansPage(true); });
        QCOMPARE(world.count("/api/v1/guest/plan/fetch"), 1);
    }

    // Loads PlansPage in a window with the controller from PageControllers.forTab, checks that it
    // is this test's controller, and waits until the cards exist. It then checks which badges,
    // reset rows and detail buttons each card shows.
    void pageShowsTheCards() {
        // In a window, so the list lays out and makes its cards.
        const QmlWindow window =
            world.loadQml(QStringLiteral(R"(PlansPage { objectName: "page"; anchors.fill: parent
                             controller: PageControllers.forTab(PageControllers.Plans, null) })"));
        QVERIFY2(window.window, qPrintable(window.error));
        QQuickItem* root = window.page();
        QVERIFY(root);
        QCOMPARE(root->property("controller").value<PlansPageController*>(), plans());
        // Cards are made by the list's layout, so this polls until plan 9's card appears.
        QVERIFY(StoreWorld::waitFor([&] { return findItem(root, "planCard_9") != nullptr; }));
        QVERIFY(findItem(root, "customPlanCard"));
        QVERIFY(findItem(root, "planCard_7"));
        QVERIFY(!findItem(root, "plansSkeleton"));
        // The current plan's card shows the badge and the reset row; the other one neither.
        QVERIFY(findItem(findItem(root, "planCard_9"), "currentPlanBadge"));
        QVERIFY(!findItem(findItem(root, "planCard_7"), "currentPlanBadge"));
        QVERIFY(findItem(findItem(root, "planCard_9"), "period_reset_price"));
        QVERIFY(findItem(findItem(root, "planCard_7"), "planDetailsButton"));
        QVERIFY(!findItem(findItem(root, "planCard_9"), "planDetailsButton"));
        // The screenshot is saved under the build directory only when the window is a
        // QQuickWindow.
        if (auto* shot = qobject_cast<QQuickWindow*>(window.window.get())) {
            QTest::qWait(100);
            QDir().mkpath(buildDir() + "/screenshots");
            shot->grabWindow().save(buildDir() + "/screenshots/store_plans_page.png");
        }
        // Every text at the height its lines need, also once the theme changed (all texts measured
        // again): cards are laid out at the page's width.
        auto* shown = qobject_cast<QQuickWindow*>(window.window.get());
        // Switches to each theme in turn, waits, and grabs a frame so the texts are measured and
        // laid out again before misfitTexts checks them.
        for (const auto theme : {ThemeTypeNs::Dark, ThemeTypeNs::Light}) {
            world.services->notifier.setThemeType(theme);
            QTest::qWait(100);
            shown->grabWindow();
        }
        for (const char* card : {"customPlanCard", "planCard_7", "planCard_9"}) {
            const QStringList misfits = misfitTexts(findItem(root, card));
            QVERIFY2(misfits.isEmpty(), qPrintable(QLatin1String(card) + ": " + misfits.join("; ")));
        }
        // With no plan the list is empty, the custom card included.
        world.setData("/plans", Json::array());
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        QVERIFY(StoreWorld::waitFor([&] { return !findItem(root, "customPlanCard"); }));
        QVERIFY(!findItem(root, "planCard_7"));
    }

    // A refresh keeps the same card items and only clears what was typed and chosen. An order
    // later clears the coupon field of every other card.
    void pageKeepsItsCardsAcrossARefresh() {
        const QmlWindow window =
            world.loadQml(QStringLiteral(R"(PlansPage { objectName: "page"; anchors.fill: parent
                             controller: PageControllers.forTab(PageControllers.Plans, null) })"));
        QVERIFY2(window.window, qPrintable(window.error));
        auto* shown = qobject_cast<QQuickWindow*>(window.window.get());
        QQuickItem* root = window.page();
        QVERIFY(StoreWorld::waitFor([&] { return findItem(root, "planCard_9") != nullptr; }));
        // QPointer turns null if the card item is destroyed, which lets the check after the
        // refresh show that the cards survived it.
        QPointer<QQuickItem> card7 = findItem(root, "planCard_7");
        QPointer<QQuickItem> card9 = findItem(root, "planCard_9");
        auto input = [&](QQuickItem* card) { return findItem(card, "couponFieldInput"); };
        // Focuses the card's coupon input and sends each character as a key click to the window,
        // just as typing would.
        auto type = [&](QQuickItem* card, const char* text) {
            input(card)->forceActiveFocus();
            for (const char* c = text; *c; ++c)
                QTest::keyClick(shown, *c);
        };
        // The radio item's name is periodRadio_ followed by the period key.
        auto radioChecked = [&](QQuickItem* card, const char* key) {
            return findItem(card, qPrintable(QStringLiteral("periodRadio_") + QLatin1String(key)))
                ->property("checked")
                .toBool();
        };

        // A refresh empties what the user typed and chose, on the same cards.
        type(card7, "AB12");
        type(card9, "CD34");
        QCOMPARE(plans()->couponText(9), QStringLiteral("CD34"));
        choose(7, "year", "year_price");
        QVERIFY(radioChecked(card7, "year_price"));
        runTask([&]() -> QCoro::Task<> { co_await plans()->refreshPlansPage(true, true); });
        QTest::qWait(50);
        QVERIFY(card7 && card9);
        // The item found after the refresh is the same object as before it, not a rebuilt card.
        QCOMPARE(findItem(root, "planCard_7"), card7.data());
        QCOMPARE(input(card7)->property("text").toString(), QString());
        QCOMPARE(input(card9)->property("text").toString(), QString());
        QVERIFY(!radioChecked(card7, "year_price"));
        QVERIFY2(misfitTexts(card7).isEmpty(), qPrintable(misfitTexts(card7).join("; ")));

        // An order empties every other card's field, there too.
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.home->setIsPlanActive(false);
        type(card9, "CD34");
        type(card7, "AB12");
        choose(7, "month", "month_price");
        buyAndWait(0);
        QCOMPARE(js(world.calls("/api/v1/user/order/save")[0]["body"]["coupon_code"]), js(Json("AB12")));
        // The ordering card keeps its "AB12" while plan 9's field is emptied.
        QCOMPARE(input(card7)->property("text").toString(), QStringLiteral("AB12"));
        QCOMPARE(input(card9)->property("text").toString(), QString());
    }
};

// Creates the application object and runs the test slots, each wrapped by init and cleanup.
QTEST_MAIN(TestPlansPage)
#include "test_plans_page.moc"
