// Checkout against the dev backend with a scaled clock: the purchase page's load and its order
// details, the check before paying, the checkout (a payment link or a QR text), the purchase
// page's 600-tick poll handing over to the main frame's 120-tick poll, the cancel flow, answers of
// a stopped poll, the traffic-reset order of the home tab, and the page under the offscreen
// platform (method rows, the placeholder icon, the link's failure dialog).
#include "StoreTestKit.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/OrderPolls.h"
#include "data/Orders.h"
#include "data/RefreshScheduler.h"
#include "platform/Clipboard.h"
#include "platform/UrlLauncher.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "store/CheckoutController.h"
#include "store/StoreLinks.h"
#include "store/StoreSetup.h"

#include <QDir>
#include <QElapsedTimer>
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
const char* kCheck = "/api/v1/user/order/check";
const char* kCheckout = "/api/v1/user/order/checkout";
const char* kCancel = "/api/v1/user/order/cancel";
const char* kDetail = "/api/v1/user/order/detail";

// The order rows as "label=value[|note]".
QStringList rowsOf(const CheckoutController& c) {
    QStringList out;
    for (const QVariant& v : c.orderRows()) {
        const QVariantMap m = v.toMap();
        if (m["kind"] != QLatin1String("row")) continue;
        QString row = m["label"].toString() + "=" + m["value"].toString();
        if (!m["note"].toString().isEmpty()) row += "|" + m["note"].toString();
        out << row;
    }
    return out;
}
} // namespace

class TestCheckout : public QObject {
    Q_OBJECT
    StoreWorld world;
    std::unique_ptr<StoreRouteHooks> routeHooks;
    std::unique_ptr<RootRouteObserver> routes;
    QPointer<CheckoutController> checkout;
    QList<int> tabs;
    QStringList opened;

    CheckoutController* page() { return checkout.data(); }

    // The purchase page's start: the route on top, then its controller bound to it.
    void openPurchasePage(const QString& tradeNo = QStringLiteral("T1")) {
        world.controllers.app->setCurrentTradeNo(tradeNo);
        world.router().push(QStringLiteral("/buy"));
        CheckoutController::Targets targets = CheckoutController::Targets::from(world.parts());
        targets.switchTab = [this](int tab) { tabs << tab; };
        targets.openUrl = [this](const QString& url) { opened << url; };
        checkout = registry().put(new CheckoutController(std::move(targets)));
        world.router().bindController(QStringLiteral("CheckoutController"));
        QVERIFY(StoreWorld::waitFor([&] { return checkout && !checkout->isLoading(); }));
    }

    // Presses pay and waits for the outcome: the poll started by a checkout, or the press's end.
    void pay() {
        const quint64 generation = page()->statusPoll().generation();
        page()->payOrder();
        QVERIFY(StoreWorld::waitFor([&] {
            return !page() || !page()->isPaying() || page()->statusPoll().generation() != generation;
        }));
    }

    int checksOf(const char* tradeNo = "T1") {
        int n = 0;
        for (const Json& c : world.calls(kCheck))
            if (c["query"]["trade_no"] == tradeNo) ++n;
        return n;
    }

    void setOrder(const Json& changes) {
        for (auto it = changes.begin(); it != changes.end(); ++it)
            world.setData("/orders/0/" + it.key(), it.value());
    }

private slots:
    void initTestCase() { world.initTestCase(); }
    void init() {
        world.init();
        // The root route hooks as the composition root hands them in: the store's.
        routeHooks = std::make_unique<StoreRouteHooks>(world.parts());
        routes = std::make_unique<RootRouteObserver>(&world.router(), routeHooks.get(),
                                                     world.parts().controllers.app);
        tabs.clear();
        opened.clear();
        runTask([&]() -> QCoro::Task<> {
            co_await world.controllers.subscribe->loadSubscription(true);
            co_await world.controllers.user->loadUserInfo(true);
        });
    }
    void cleanup() {
        Clock::setTimeScale(StoreWorld::kTimeScale);
        routes.reset();
        routeHooks.reset();
        world.cleanup();
        UrlLauncher::install(nullptr);
        Clipboard::install(nullptr);
    }
    void cleanupTestCase() { world.cleanupTestCase(); }

    void startTakesOverFromTheMainFrame() {
        // A main-frame poll from an earlier checkout runs; the purchase page stops it.
        world.home->setPaymentPending(true);
        startPendingOrderCheck(world.parts());
        QVERIFY(mainFrameOrderPoll(*world.home)->running());
        openPurchasePage();
        QVERIFY(!mainFrameOrderPoll(*world.home)->running());
        QVERIFY(!world.home->paymentPending());
        QVERIFY(world.controllers.app->refreshOnReturnHome());
        QCOMPARE(page()->orderDetail()->trade_no, QStringLiteral("T1"));
        QCOMPARE(page()->paymentMethods().size(), std::size_t(3));
        QCOMPARE(page()->methodIndexes(), (QList<int>{0, 1, 2}));
    }

    void preselection_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");
        QTest::newRow("Stripe, 支付宝, 微信") << QStringList{"Stripe", "支付宝", "微信"} << 1;
        QTest::newRow("微信 first") << QStringList{"Stripe", "微信支付", "支付宝"} << 1;
        QTest::newRow("none of them") << QStringList{"Stripe", "PayPal"} << 0;
    }
    void preselection() {
        QFETCH(QStringList, names);
        QFETCH(int, selected);
        Json methods = Json::array();
        for (int i = 0; i < names.size(); ++i) {
            Json m = world.fixture["paymentMethods"][std::size_t(std::min(i, 2))];
            m["id"] = 10 + i;
            m["name"] = names[i].toStdString();
            methods.push_back(m);
        }
        world.setData("/paymentMethods", methods);
        openPurchasePage();
        QCOMPARE(page()->selectedMethodIndex(), selected);
    }

    void checkoutSendsTheChosenMethod() {
        // Methods [Stripe 3, 支付宝 5, 微信 6]: 支付宝 is chosen first.
        openPurchasePage();
        pay();
        const Json sent = world.calls(kCheckout);
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(js(sent[0]["body"]), js(Json((Json{{"trade_no", "T1"}, {"method", 5}}))));
        QVERIFY(world.home->paymentPending());
        QVERIFY(page()->statusPoll().running());
        QCOMPARE(page()->statusPoll().budgetLeft(), CheckoutController::kPollBudget);
    }

    void paidAtTheFifthTickHandsOverToTheMainFrame() {
        // Ticks of 500 ms: each answer is back before the next tick asks, even on a busy machine.
        Clock::setTimeScale(0.5);
        openPurchasePage();
        world.changeOrder({{"trade_no", "T1"}, {"checks", {0, 0, 0, 0, 1}}});
        page()->setSelectedMethodIndex(0); // Stripe: a payment link
        pay();
        QCOMPARE(opened, (QStringList{"https://pay.kivo.test/checkout?trade_no=T1"}));
        QVERIFY(
            StoreWorld::waitFor([&] { return world.messages.texts().contains("order_check_success_paid"); }));
        const qsizetype paidAt = world.messages.texts().indexOf("order_check_success_paid");
        QCOMPARE(checksOf(), 5);
        // Back on the main frame, home tab; its poll confirms a second later and refreshes all.
        QCOMPARE(world.stack(), (QStringList{"/fullapp"}));
        QCOMPARE(tabs, (QList<int>{0}));
        QVERIFY(!checkout); // the page's controller closed with it
        QCOMPARE(world.messages.textsSince(paidAt).value(1), QStringLiteral("order_status_checking"));
        world.backend->reset();
        QVERIFY(StoreWorld::waitFor(
            [&] { return world.messages.texts().contains("order_check_success_paid_home"); }));
        QVERIFY(world.home->paymentPending());
        QVERIFY(StoreWorld::waitFor([&] { return !world.home->paymentPending(); }));
        for (const char* path :
             {"/api/v1/user/getSubscribe", "/api/v1/user/info", "/api/v1/user/server/fetch"})
            QVERIFY2(world.count(path) >= 1, path);
        QVERIFY(!mainFrameOrderPoll(*world.home)->running());
        // The paid order is the subscription now.
        QCOMPARE(world.controllers.subscribe->subscription()->plan_id, qint64(7));
    }

    void unpaidPollsRunOutOnBothPages() {
        // Always 0: 599 requests, the time-out, the main frame 2 s later, whose poll sends 119.
        // Ticks of 20 ms: a tick does not wait for the request before it, and at 5 ms a loaded
        // machine queued more requests than it could send before their time-out.
        Clock::setTimeScale(0.02);
        openPurchasePage();
        pay();
        QVERIFY(StoreWorld::waitFor(
            [&] { return world.messages.texts().contains("order_check_failed_timeout"); }, 60000));
        QVERIFY(StoreWorld::waitFor([&] { return world.stack() == QStringList{"/fullapp"}; }));
        QVERIFY(StoreWorld::waitFor(
            [&] { return world.messages.texts().count("order_check_failed_timeout") == 2; }, 60000));
        QVERIFY(StoreWorld::waitFor([&] { return !world.home->paymentPending(); }));
        // The last ticks' requests may still be on their way: wait for them, then for none more.
        StoreWorld::waitFor([&] { return checksOf() >= 599 + 119; });
        QTest::qWait(200);
        QCOMPARE(checksOf(), 599 + 119);
        QCOMPARE(tabs, QList<int>{});
        const QStringList texts = world.messages.texts();
        QCOMPARE(texts.indexOf("order_status_checking") > texts.indexOf("order_check_failed_timeout"), true);
    }

    void paidBeforePaying() {
        openPurchasePage();
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        world.backend->reset();
        page()->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.stack() == QStringList{"/fullapp"}; }));
        QVERIFY(world.messages.texts().contains("order_paid"));
        QCOMPARE(world.count(kCheckout), 0);
        QVERIFY(StoreWorld::waitFor([&] { return world.count("/api/v1/user/getSubscribe") >= 1; }));
        QVERIFY(!world.home->paymentPending());
    }

    void cancelledBeforePaying() {
        openPurchasePage();
        world.changeOrder({{"trade_no", "T1"}, {"status", 2}});
        page()->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.stack() == QStringList{"/fullapp"}; }));
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_check_cancelled"));
        QCOMPARE(world.count(kCheckout), 0);
    }

    void linkLocksThePayButton() {
        openPurchasePage();
        page()->setSelectedMethodIndex(0);
        pay();
        QCOMPARE(opened.size(), 1);
        QVERIFY(page()->isPaying());
        QVERIFY(page()->payLock());
        // The press is refused where it lands, so no wait can hide a second checkout.
        QVERIFY(!page()->payOrder());
        QCOMPARE(world.count(kCheckout), 1);
        QVERIFY(page()->isPaying());
        QCOMPARE(opened.size(), 1);
    }

    // A link or a code without its text: the user is told, nothing opens, and the button takes a
    // new press that asks for a new checkout.
    void checkoutWithoutPaymentText_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("code, empty text") << R"({"type":0,"data":""})";
        QTest::newRow("link, empty text") << R"({"type":1,"data":""})";
        QTest::newRow("link, a number") << R"({"type":1,"data":5})";
        QTest::newRow("code, no text") << R"({"type":0})";
    }
    void checkoutWithoutPaymentText() {
        QFETCH(QString, answer);
        world.setData("/paymentMethods/0/checkout", Json::parse(answer.toStdString()));
        openPurchasePage();
        page()->setSelectedMethodIndex(0);
        QSignalSpy qr(page(), &CheckoutController::qrSheetRequested);
        const qsizetype before = world.messages.shown.size();
        pay();
        QVERIFY(StoreWorld::waitFor([&] { return !page() || !page()->isPaying(); }));
        QCOMPARE(world.messages.textsSince(before), QStringList{QStringLiteral("checkout_no_payment_data")});
        QVERIFY(page());
        QVERIFY(!world.messages.shown.last().green);
        QCOMPARE(qr.size(), 0);
        QVERIFY(opened.isEmpty());
        QVERIFY(!page()->payLock());
        QVERIFY(page()->payOrder());
        QVERIFY(StoreWorld::waitFor([&] { return world.count(kCheckout) == 2; }));
    }

    void qrSheetLetsTheButtonAskAgain() {
        openPurchasePage();
        QSignalSpy qr(page(), &CheckoutController::qrSheetRequested);
        pay();
        QVERIFY(StoreWorld::waitFor([&] { return qr.size() == 1; }));
        QCOMPARE(qr[0][0].toString(), QStringLiteral("weixin://wxpay/bizpayurl?pr=abc"));
        QVERIFY(opened.isEmpty());
        page()->onQrSheetShown();
        page()->onQrSheetClosed();
        QVERIFY(StoreWorld::waitFor(
            [&] { return page()->statusPoll().budgetLeft() < CheckoutController::kPollBudget - 2; }));
        pay();
        QCOMPARE(world.count(kCheckout), 2);
        // A fresh checkout starts the poll's budget again.
        QVERIFY(page()->statusPoll().budgetLeft() >= CheckoutController::kPollBudget - 2);
    }

    void noMethodsNoCheckout() {
        world.setData("/paymentMethods", Json::array());
        openPurchasePage();
        page()->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.messages.texts().contains("checkout_failed"); }));
        const QStringList texts = world.messages.texts();
        QCOMPARE(texts.mid(texts.size() - 2),
                 (QStringList{"please_select_payment_method", "checkout_failed"}));
        QCOMPARE(world.count(kCheckout), 0);
        QVERIFY(!page()->isPaying());
        QVERIFY(!page()->payLock());
        QTest::qWait(50);
        QCOMPARE(world.mailsSent(), 0);
    }

    void failedCheckoutMailsOnce() {
        openPurchasePage();
        world.script({{"path", kCheckout}, {"status", 500}, {"body", {{"message", "X"}}}});
        page()->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.messages.texts().contains("checkout_failed"); }));
        const QStringList texts = world.messages.texts();
        QCOMPARE(texts.mid(texts.size() - 2), (QStringList{"X", "checkout_failed"}));
        QVERIFY(StoreWorld::waitFor([&] { return world.mailsSent() == 1; }));
        QTest::qWait(50);
        QCOMPARE(world.mailsSent(), 1);
        // The page stays ready for another press; the flag stays set (the provider may have it).
        QVERIFY(!page()->isPaying());
        QVERIFY(world.home->paymentPending());
        QVERIFY(!page()->statusPoll().running());
        QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
    }

    void cancelWithoutCoupon() {
        openPurchasePage();
        QSignalSpy dialog(page(), &CheckoutController::cancelDialogRequested);
        page()->onCancelOrderPressed();
        QVERIFY(StoreWorld::waitFor([&] { return world.count(kCancel) == 1; }));
        QCOMPARE(dialog.size(), 0);
        QCOMPARE(js(world.calls(kCancel)[0]["body"]), js(Json((Json{{"trade_no", "T1"}}))));
        QVERIFY(StoreWorld::waitFor([&] { return world.stack() == QStringList{"/fullapp"}; }));
        QVERIFY(world.messages.texts().contains("order_cancel_success"));
    }

    void cancelWithCouponAsksFirst() {
        setOrder({{"coupon_id", 3}, {"discount_amount", 100}});
        openPurchasePage();
        QSignalSpy dialog(page(), &CheckoutController::cancelDialogRequested);
        page()->onCancelOrderPressed();
        QCOMPARE(dialog.size(), 1);
        QTest::qWait(50);
        QCOMPARE(world.count(kCancel), 0);
        page()->confirmCancelOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.count(kCancel) == 1; }));
    }

    void failedCancelStays() {
        openPurchasePage();
        world.script({{"path", kCancel}, {"status", 500}, {"body", {{"message", "无法取消"}}}, {"times", 1}});
        bool result = true;
        runTask([&]() -> QCoro::Task<> { result = co_await page()->cancelCurrentOrder(); });
        QVERIFY(!result);
        QCOMPARE(world.messages.texts().last(), QStringLiteral("无法取消"));
        QCOMPARE(world.stack(), (QStringList{"/fullapp", "/buy"}));
        QVERIFY(!page()->isCancelling());
        // Kept as it is: an answer `data` false still counts as cancelled.
        world.script({{"path", kCancel}, {"body", {{"data", false}}}});
        runTask([&]() -> QCoro::Task<> { result = co_await page()->cancelCurrentOrder(); });
        QVERIFY(result);
        QVERIFY(world.messages.texts().contains("order_cancel_success"));
    }

    void lateAnswerOfAStoppedPoll() {
        // A check that is slow to answer "paid" comes back after the user cancelled: nothing.
        openPurchasePage();
        pay();
        // The check answers 3 s late, long after the cancel's own requests are answered even on a
        // loaded machine (with 300 ms the paid answer came first there, and counted).
        constexpr int kLate = 3000;
        world.script({{"path", kCheck}, {"delayMs", kLate}, {"body", {{"data", 1}}}, {"times", 1}});
        QVERIFY(StoreWorld::waitFor([&] { return world.count(kCheck) >= 1; }));
        QElapsedTimer sinceCheck;
        sinceCheck.start();
        runTask([&]() -> QCoro::Task<> { co_await page()->cancelCurrentOrder(); });
        QVERIFY2(sinceCheck.elapsed() < kLate, "the cancel ended after the late answer: nothing shown");
        QTest::qWait(int(kLate - sinceCheck.elapsed()) + 500);
        QVERIFY(!world.messages.texts().contains("order_check_success_paid"));
        QCOMPARE(tabs, QList<int>{});
        QVERIFY(!world.home->paymentPending());
    }

    void timedOutMainFrameIgnoresLateAnswers() {
        // The main frame's poll times out while its last requests are slow; their late "paid"
        // sets nothing.
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.home->setPaymentPending(true);
        world.script({{"path", kCheck}, {"body", {{"data", 0}}}, {"times", 116}});
        world.script({{"path", kCheck}, {"delayMs", 600}, {"body", {{"data", 1}}}, {"times", 3}});
        startPendingOrderCheck(world.parts());
        QVERIFY(StoreWorld::waitFor(
            [&] { return world.messages.texts().contains("order_check_failed_timeout"); }, 60000));
        QVERIFY(StoreWorld::waitFor([&] { return !world.home->paymentPending(); }));
        QTest::qWait(800);
        QCOMPARE(checksOf(), 119);
        QVERIFY(!world.messages.texts().contains("order_check_success_paid_home"));
        QVERIFY(!world.home->paymentPending());
    }

    void mainFrameFailureClearsTheFlagAndGoesOn() {
        // Ticks of 500 ms, so no fourth check leaves before the third answer.
        Clock::setTimeScale(0.5);
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.home->setPaymentPending(true);
        world.changeOrder({{"trade_no", "T1"}, {"checks", {"error", 0, 2}}});
        startPendingOrderCheck(world.parts());
        QVERIFY(
            StoreWorld::waitFor([&] { return world.messages.texts().contains("order_check_cancelled"); }));
        QCOMPARE(checksOf(), 3);
        QVERIFY(!world.home->paymentPending());
        QVERIFY(!mainFrameOrderPoll(*world.home)->running());
    }

    void leavingAfterASignOutKeepsTheNavigator() {
        // A paid answer that comes after the routes were replaced (a sign-out) finds no "/fullapp"
        // below: nothing is closed, rather than every route down to the last one.
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.router().replaceAll(QStringLiteral("/"));
        world.router().push(QStringLiteral("/buy"));
        // A controller the route does not own (as the lazy factory makes one).
        checkout = registry().put(new CheckoutController(CheckoutController::Targets::from(world.parts())));
        QVERIFY(StoreWorld::waitFor([&] { return !checkout->isLoading(); }));
        world.changeOrder({{"trade_no", "T1"}, {"checks", {1}}});
        world.navigator->calls.clear();
        checkout->startOrderStatusPolling();
        QVERIFY(
            StoreWorld::waitFor([&] { return world.messages.texts().contains("order_check_success_paid"); }));
        QCOMPARE(world.stack(), (QStringList{"/", "/buy"}));
        QVERIFY(!world.navigator->calls.join(u',').contains(QStringLiteral("pop")));
        // With "/fullapp" below, the same helper goes back to it.
        world.router().replaceAll(QStringLiteral("/fullapp"));
        world.router().push(QStringLiteral("/notification"));
        world.router().push(QStringLiteral("/buy"));
        backToMainFrame(world.router());
        QCOMPARE(world.stack(), (QStringList{"/fullapp"}));
    }

    void orderDetails() {
        // The minimal order: exactly plan, data, pay cycle, plan price, balance and total.
        openPurchasePage();
        QCOMPARE(rowsOf(*page()),
                 (QStringList{"plan=P1", "data=100GB/month", "pay_cycle=month_price", "plan_price=¥10.00",
                              "balance_payment=-¥0.00", "total=¥19.90"}));
        QCOMPARE(page()->orderRows().first().toMap()["kind"].toString(), QStringLiteral("title"));
        QVERIFY(!page()->zeroTotal());
        QCOMPARE(page()->methodsValue().size(), 3);
        // Icons from the backend load only from web addresses.
        QCOMPARE(page()->methodsValue()[0].toMap()["icon"].toString(),
                 QStringLiteral("https://cdn.kivo.test/stripe.png"));
        QCOMPARE(page()->methodsValue()[1].toMap()["icon"].toString(), QString());
        QCOMPARE(page()->methodsValue()[2].toMap()["icon"].toString(), QString());
    }

    void fullOrderDetails() {
        setOrder({{"handling_amount", 150},
                  {"coupon_id", 3},
                  {"discount_amount", 200},
                  {"surplus_amount", 300},
                  {"balance_amount", 50},
                  {"total_amount", 1100}});
        world.controllers.app->setCheckedCoupon(CouponInfo::fromMap(world.fixture["coupons"][0]));
        openPurchasePage();
        QCOMPARE(rowsOf(*page()),
                 (QStringList{"plan=P1", "data=100GB/month", "pay_cycle=month_price", "plan_price=¥10.00",
                              "service_fee=¥1.50", "coupon=-¥2.00|测试券", "existing_plan_refund=-¥3.00",
                              "balance_payment=-¥0.50", "total=¥11.00|existing_plan_refund_explain"}));
        // Another coupon than the checked one (a reused order) shows no name.
        world.controllers.app->setCheckedCoupon(std::nullopt);
        QVERIFY(rowsOf(*page()).contains("coupon=-¥2.00"));
    }

    void zeroTotal() {
        setOrder({{"total_amount", 0}, {"period", "onetime_price"}});
        openPurchasePage();
        QVERIFY(page()->zeroTotal());
        // A period the plan does not offer counts 0.
        QVERIFY(rowsOf(*page()).contains("plan_price=¥0.00"));
        // Paying still checks out with the selected method.
        pay();
        QCOMPARE(world.count(kCheckout), 1);
    }

    void failedLoadLeavesThePage() {
        world.script({{"path", kDetail}, {"status", 500}, {"body", {{"message", "订单不存在"}}}});
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.router().push(QStringLiteral("/buy"));
        checkout = registry().put(new CheckoutController(CheckoutController::Targets::from(world.parts())));
        world.router().bindController(QStringLiteral("CheckoutController"));
        QVERIFY(StoreWorld::waitFor([&] { return world.stack() == QStringList{"/fullapp"}; }));
        QCOMPARE(world.messages.texts().last(), QStringLiteral("order_create_failed_unknown_error"));
    }

    void resetOrders_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<bool>("resetPrice");
        QTest::addColumn<int>("saveStatus");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("purchasePage");
        QTest::addColumn<bool>("sheetClosed");
        QTest::newRow("ordered") << "" << true << 200 << "order_create_success" << true << true;
        QTest::newRow("with coupon") << "AB12" << true << 200 << "order_create_success" << true << true;
        QTest::newRow("no reset price") << "" << false << 200 << "subscribe_can_not_reset" << false << true;
        QTest::newRow("invalid coupon") << "ab 12" << true << 200 << "" << false << false;
        QTest::newRow("refused") << "" << true << 500 << "库存不足" << false << true;
    }
    void resetOrders() {
        QFETCH(QString, coupon);
        QFETCH(bool, resetPrice);
        QFETCH(int, saveStatus);
        QFETCH(QString, shown);
        QFETCH(bool, purchasePage);
        QFETCH(bool, sheetClosed);
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}});
        if (!resetPrice) {
            world.setData("/plans/1/reset_price", nullptr);
            runTask([&]() -> QCoro::Task<> { co_await world.controllers.subscribe->loadSubscription(true); });
        }
        world.controllers.app->setConnected(true); // a reset order does not look at the connection
        world.home->setResetSheetOpen(true);
        world.backend->reset();
        if (saveStatus != 200)
            world.script({{"path", "/api/v1/user/order/save"},
                          {"status", saveStatus},
                          {"body", {{"message", "库存不足"}}}});
        int closes = 0;
        int purchases = 0;
        ResetOrderRequest request;
        request.home = world.home;
        request.subscribe = world.controllers.subscribe;
        request.targets = {world.controllers.app, world.controllers.order};
        request.couponText = coupon;
        request.validateForm = [coupon] { return !validateCouponCode(coupon).has_value(); };
        request.closeSheet = [&closes] { ++closes; };
        request.openPurchasePage = [&purchases] { ++purchases; };
        QSignalSpy ordering(world.home, &HomeFlags::isOrderingChanged);
        runTask([&]() -> QCoro::Task<> { co_await createResetTrafficOrder(request); });
        QVERIFY(!world.home->isOrdering());
        if (shown.isEmpty())
            QVERIFY(world.messages.shown.isEmpty());
        else
            QCOMPARE(world.messages.texts().last(), shown);
        QCOMPARE(purchases, purchasePage ? 1 : 0);
        QCOMPARE(closes, sheetClosed ? 1 : 0);
        if (purchasePage) {
            QCOMPARE(world.controllers.app->selectedPeriodKey(), QStringLiteral("reset_price"));
            QCOMPARE(world.controllers.app->selectedPlan()->id, qint64(9));
            const Json save = world.calls("/api/v1/user/order/save")[0]["body"];
            QCOMPARE(js(save["period"]), js(Json("reset_price")));
            QCOMPARE(js(save["plan_id"]), js(Json(9)));
            QCOMPARE(save.contains("coupon_code"), !coupon.isEmpty());
        }
        if (!resetPrice || validateCouponCode(coupon)) {
            QTest::qWait(30);
            if (!resetPrice) QCOMPARE(ordering.size(), 0);
            QCOMPARE(world.count("/api/v1/user/order/fetch"), 0);
        }
        // The reset order sends no failure mail.
        QTest::qWait(30);
        QCOMPARE(world.mailsSent(), 0);
    }

    void purchasePageShowsMethodsAndPlaceholder() {
        setOrder({{"coupon_id", 3}});
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.router().push(QStringLiteral("/buy"));
        const QmlWindow window =
            world.loadQml(QStringLiteral(R"(PurchasePage { objectName: "page"; anchors.fill: parent
                                controller: PageControllers.forRoute("/buy") })"));
        QVERIFY2(window.window, qPrintable(window.error));
        QQuickItem* root = window.page();
        QVERIFY(root);
        checkout = root->property("controller").value<CheckoutController*>();
        QVERIFY(checkout);
        QVERIFY(StoreWorld::waitFor([&] { return !checkout->isLoading(); }));
        QVERIFY(
            StoreWorld::waitFor([&] { return StoreWorld::findItem(root, "paymentMethod_2") != nullptr; }));
        // The Stripe icon does not load here, the others are none: each shows the placeholder.
        for (const char* name : {"paymentMethod_0", "paymentMethod_1", "paymentMethod_2"}) {
            auto* icon = StoreWorld::findItem(StoreWorld::findItem(root, name), "methodIcon");
            QVERIFY2(icon, name);
            QVERIFY2(StoreWorld::waitFor([&] { return icon->property("showingPlaceholder").toBool(); }),
                     name);
            QVERIFY(icon->property("source").toUrl().toString().endsWith("images/placeholder.png"));
        }
        QVERIFY(!StoreWorld::findItem(root, "zeroPaymentExplain"));
        if (auto* shot = qobject_cast<QQuickWindow*>(window.window.get())) {
            QTest::qWait(100);
            QDir().mkpath(buildDir() + "/screenshots");
            shot->grabWindow().save(buildDir() + "/screenshots/store_purchase_page.png");
        }
        // The cancel button asks first for an order with a coupon; the page's controller goes
        // with its route.
        world.router().back();
        QVERIFY(StoreWorld::waitFor([&] { return !checkout; }));
    }

    void failedLinkShowsTheCopyDialog() {
        // A payment link the launcher cannot open: the failure dialog, which never shows the link;
        // its copy puts the link on the clipboard.
        auto* launcher = new RecordingUrlLauncher(LaunchResult::Error);
        UrlLauncher::install(std::unique_ptr<UrlLauncher>(launcher));
        auto clipboard = std::make_unique<MemoryClipboard>();
        auto* board = clipboard.get();
        Clipboard::install(std::move(clipboard));
        const QmlWindow window = world.loadQml(QStringLiteral("OpenUrlFailedDialog {}"), false);
        QVERIFY2(window.window, qPrintable(window.error));

        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.router().push(QStringLiteral("/buy"));
        checkout = registry().put(new CheckoutController(CheckoutController::Targets::from(world.parts())));
        QVERIFY(StoreWorld::waitFor([&] { return !checkout->isLoading(); }));
        checkout->setSelectedMethodIndex(0);
        checkout->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.services->openUrl.dialogOpen(); }));
        QCOMPARE(launcher->launched.size(), 1);
        const QString url = QStringLiteral("https://pay.kivo.test/checkout?trade_no=T1");
        QCOMPARE(launcher->launched[0].url.toString(), url);
        for (QQuickItem* item : window.window->findChildren<QQuickItem*>())
            QVERIFY(!item->property("text").toString().contains(QStringLiteral("pay.kivo.test")));
        // Copy: the status is empty for 200 ms, then green, and the clipboard holds the link.
        Clock::setTimeScale(1.0);
        QElapsedTimer copying;
        copying.start();
        world.services->openUrl.copyLink();
        QCOMPARE(world.services->openUrl.statusText(), QString());
        QVERIFY(StoreWorld::waitFor([&] { return !world.services->openUrl.statusText().isEmpty(); }));
        // A loaded machine only makes the wait longer.
        QVERIFY2(copying.elapsed() >= 195, qPrintable(QString::number(copying.elapsed())));
        QCOMPARE(world.services->openUrl.statusText(), QStringLiteral("desktop_payment_copy_success"));
        QCOMPARE(world.services->openUrl.statusColor(), QColor::fromRgba(kMessageGreen));
        QCOMPARE(board->text(), url);
        world.services->openUrl.closeDialog();
    }

    void otherSchemesAreNotOpened() {
        // A type 1 answer whose link is not http(s): the failure dialog, no launch.
        auto* launcher = new RecordingUrlLauncher(LaunchResult::Launched);
        UrlLauncher::install(std::unique_ptr<UrlLauncher>(launcher));
        Json methods = world.fixture["paymentMethods"];
        methods[0]["checkout"]["data"] = "file:///etc/passwd";
        world.setData("/paymentMethods", methods);
        world.controllers.app->setCurrentTradeNo(QStringLiteral("T1"));
        world.router().push(QStringLiteral("/buy"));
        checkout = registry().put(new CheckoutController(CheckoutController::Targets::from(world.parts())));
        QVERIFY(StoreWorld::waitFor([&] { return !checkout->isLoading(); }));
        checkout->setSelectedMethodIndex(0);
        checkout->payOrder();
        QVERIFY(StoreWorld::waitFor([&] { return world.count(kCheckout) == 1; }));
        QTest::qWait(100);
        QCOMPARE(launcher->launched.size(), 0);
    }
};

QTEST_MAIN(TestCheckout)
#include "test_checkout.moc"
