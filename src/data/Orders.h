#pragma once

// The order side of the store below the pages: the status values, the coupon rule, the text a
// failed order call shows, the failure mail, the one order placement that the plan order and the
// traffic-reset order share, and the traffic-reset order itself. The calls are OrderController's.

#include "base/Json.h"
#include "data/BackendApi.h"
#include "data/CouponCode.h" // the coupon field's rule, shared with the home tab
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace kivo {

class AppController;
class HomeFlags;
class OrderController;
class SubscribeController;

// 1 is paid; 3 and 4 are further states that count as paid.
bool isPaidStatus(qint64 status);

// What a failed order call shows: the `message` of a status-500 answer when it has one, else the
// translation of the action's own key.
QString failureText(const std::exception_ptr& error, const QString& key);
// The error's own text, for the log.
QString describeError(const std::exception_ptr& error);

// Asks the backend, through `api`'s client, to mail the user that a payment failed. Nothing
// without an e-mail; a failure is only logged. Never throws.
QCoro::Task<> sendPaymentFailedEmail(OrderApi api, std::optional<QString> email);

// What a checkout answer asks for: 1 opens `data` (a payment URL) in the browser, 0 shows it as a
// QR code, anything else (none included) leaves the outcome to the status poll.
struct CheckoutAnswer {
    std::optional<qint64> type;
    QString data;
};
// Reads `type` and `data` beside each other at the answer's top level; an answer whose top level
// has no `type` but whose `data` is a map holding one is read from there. A `data` that is not a
// text reads as empty.
CheckoutAnswer readCheckoutAnswer(const Json& answer);

// The app-wide controllers an order flow works on.
struct OrderTargets {
    QPointer<AppController> app;
    QPointer<OrderController> orders;
};

// The order of one plan and period: when the newest order (the first of a fresh list) is still
// pending its trade number is reused and "detected_unpaid_order" shown; otherwise a non-empty coupon
// is checked first (AppController.checkedCoupon, none without one) and the order created with the
// checked coupon's code ("order_create_success" when a trade number came back). The result is
// AppController.currentTradeNo afterwards. The calls' errors reach the caller.
QCoro::Task<std::optional<QString>> placeOrder(OrderTargets targets, QString periodKey, qint64 planId,
                                               QString couponText);

// What the traffic-reset sheet hands to its order. The closures belong to the page: the form's
// validation (its coupon field shows its own message; none means there is no form), closing the
// sheet when a route can be closed, and opening the purchase page.
struct ResetOrderRequest {
    QPointer<HomeFlags> home;
    QPointer<SubscribeController> subscribe;
    OrderTargets targets;
    QString couponText;
    std::function<bool()> validateForm;
    std::function<void()> closeSheet;
    std::function<void()> openPurchasePage;
};

// The traffic-reset order of the current plan (HomeController.createResetTrafficOrder): refused
// with "subscribe_can_not_reset" when the plan has no reset price; HomeFlags.isOrdering while it
// runs; the purchase page on a trade number. It sends no failure mail and does not look at the
// connection. Never throws.
QCoro::Task<> createResetTrafficOrder(ResetOrderRequest request);

// The traffic-reset order as the client has it once, over the app-wide flags and controllers: the
// home tab's reset sheet starts it. The purchase page belongs to the pages: a trade number asks for
// it (purchasePageDue), and the composition root opens it.
class TrafficResetOrders : public QObject {
    Q_OBJECT
public:
    struct Targets {
        QPointer<HomeFlags> home;
        QPointer<SubscribeController> subscribe;
        OrderTargets orders;
    };
    explicit TrafficResetOrders(Targets targets, QObject* parent = nullptr);

    // The order with the sheet's coupon text, its form check and its close (createResetTrafficOrder).
    // Virtual: a page host without a backend records the press instead.
    virtual QCoro::Task<> order(QString couponText, std::function<bool()> validateForm,
                                std::function<void()> closeSheet);

signals:
    void purchasePageDue();

private:
    Targets t_;
};

} // namespace kivo
