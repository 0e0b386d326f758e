/*
 * Implements OrderController's calls, mostly as direct forwards to orderApi, along with the
 * helpers that classify a status and turn an error into display or log text. It also holds the
 * order placement shared by the order flows, and the traffic-reset order built on it.
 * createResetTrafficOrder checks the plan, sets HomeFlags.isOrdering and calls placeOrder. It then
 * either asks for the purchase page or shows the failure text. TrafficResetOrders packs its stored
 * targets into a ResetOrderRequest and turns the purchase-page request into its purchasePageDue
 * signal. After every await the code checks the QPointers again, because the controllers can be
 * destroyed while it is suspended.
 */
#include "data/Orders.h"

#include "base/Logging.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"

#include <QRegularExpression>

namespace kivo {
// ---- OrderController's calls

QCoro::Task<bool> OrderController::loadOrders() {
    // The guard is taken before the fetch, so after the await it can tell whether the session that
    // asked is still the current one.
    const SessionGuard session;
    // The controller can be destroyed during the fetch; the QPointer turns that into a null check
    // instead of a use of a deleted object.
    QPointer<OrderController> self(this);
    std::vector<OrderInfo> list = co_await orderApi.fetchOrders();
    // The answer of an account that has signed out meanwhile is not the next account's list.
    if (!self || !session.current()) co_return true;
    // The result is true both when the list is applied and when it is dropped.
    co_await setOrderList(std::move(list));
    co_return true;
}

QCoro::Task<> OrderController::saveOrderList() {
    // Replaces the whole stored ORDER_LIST with the in-memory list, as a JSON list.
    co_await setJsonListPreference(pref::ORDER_LIST, orders_);
}

QCoro::Task<std::optional<QString>> OrderController::createOrder(QString periodKey, qint64 planId,
                                                                 std::optional<QString> couponCode) {
    const QString tradeNo =
        co_await orderApi.createOrder(std::move(periodKey), planId, std::move(couponCode));
    // An empty trade number from the backend becomes nullopt, so callers test only one thing;
    // placeOrder then stores nullopt as the current trade number and shows no success.
    if (tradeNo.isEmpty()) co_return std::nullopt;
    co_return tradeNo;
}

QCoro::Task<CouponInfo> OrderController::checkCoupon(QString code, qint64 planId) {
    const Json map = co_await orderApi.checkCoupon(std::move(code), planId);
    // Whatever map comes back is handed to CouponInfo::fromMap; this function does no checking of
    // its own.
    co_return CouponInfo::fromMap(map);
}

QCoro::Task<qint64> OrderController::checkStatus(QString tradeNo) {
    co_return co_await orderApi.checkOrderStatus(std::move(tradeNo));
}

QCoro::Task<Json> OrderController::checkout(QString tradeNo, qint64 methodId) {
    co_return co_await orderApi.checkoutOrder(std::move(tradeNo), methodId);
}

QCoro::Task<OrderInfo> OrderController::orderDetail(QString tradeNo) {
    co_return co_await orderApi.fetchOrderDetail(std::move(tradeNo));
}

QCoro::Task<std::vector<PaymentMethodInfo>> OrderController::paymentMethods() {
    co_return co_await orderApi.fetchPaymentMethods();
}

// A fixed list of seven store product identifiers in a set order; nothing is fetched.
QStringList OrderController::listTopUpProductIds() {
    return {QStringLiteral("com.kivovpn.kivovpn.store.topup.10cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.20cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.50cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.100cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.200cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.300cny"),
            QStringLiteral("com.kivovpn.kivovpn.store.topup.500cny")};
}

// ---- helpers

bool isPaidStatus(qint64 status) {
    return status == 1 || status == 3 || status == 4;
}

// The stored exception is rethrown only to learn its type. Only an ApiError contributes text,
// through messageOr(key). A null pointer or any other exception type falls through to
// translate(key); for example, a std::runtime_error shows the key's translation.
QString failureText(const std::exception_ptr& error, const QString& key) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.messageOr(key);
    } catch (...) {
    }
    return translate(key);
}

// Any std::exception gives its what() text, and a null pointer or a non-standard exception gives
// "unknown"; the result is meant for log lines only.
QString describeError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

QCoro::Task<> sendPaymentFailedEmail(OrderApi api, std::optional<QString> email) {
    // A missing or empty address sends nothing.
    if (!email || email->isEmpty()) co_return;
    // Only std::exception is caught and logged, so a send failure ends the task normally instead
    // of reaching the caller.
    try {
        co_await api.sendEmailToUser(*email, QStringLiteral("PAYMENT_FAILED"));
    } catch (const std::exception& e) {
        logError(QStringLiteral("支付失败邮件发送失败: %1").arg(QString::fromUtf8(e.what())), lcStore());
    }
}

// Example: {"type":1,"data":"x"} is read at the top level. {"data":{"type":0,"data":"y"}} is read
// from the inner map. {"type":"1"} leaves type unset, because only an integer is taken.
CheckoutAnswer readCheckoutAnswer(const Json& answer) {
    CheckoutAnswer out;
    // An array, null or scalar answer gives an unset type and empty data.
    if (!answer.is_object()) return out;
    const Json* source = &answer;
    // The code switches to the inner map only when that map itself has a type; otherwise it reads
    // the top level, where a string data is still taken.
    if (!answer.contains("type")) {
        auto inner = answer.find("data");
        if (inner != answer.end() && inner->is_object() && inner->contains("type")) source = &*inner;
    }
    if (auto type = source->find("type"); type != source->end() && type->is_number_integer())
        out.type = type->get<qint64>();
    if (auto data = source->find("data"); data != source->end() && data->is_string())
        out.data = QString::fromStdString(data->get<std::string>());
    return out;
}

// ---- the shared placement

QCoro::Task<std::optional<QString>> placeOrder(OrderTargets targets, QString periodKey, qint64 planId,
                                               QString couponText) {
    // Rechecked after each await, because either controller may be destroyed while this task is
    // suspended; a loss ends the task with nullopt instead of a dereference.
    auto lost = [&targets] { return !targets.app || !targets.orders; };
    if (lost()) co_return std::nullopt;
    // The list is reloaded first, so the pending check sees the server's newest order and not a
    // cached one.
    co_await targets.orders->loadOrders();
    if (lost()) co_return std::nullopt;
    const auto& orders = targets.orders->orders();
    // Only the first entry is inspected; the list is taken as newest first.
    if (!orders.empty() && orders.front().status == qint64(OrderStatus::Pending)) {
        // An empty trade number names no order, as on the new-order path.
        const QString& reused = orders.front().trade_no;
        // An empty reused trade number is stored as nullopt, as on the new-order path.
        targets.app->setCurrentTradeNo(reused.isEmpty() ? std::nullopt : std::optional<QString>(reused));
        showError(translate("detected_unpaid_order"));
        // Returns what the app controller holds now, which is the reused trade number that was
        // just set.
        co_return targets.app->currentTradeNo();
    }
    std::optional<CouponInfo> coupon;
    // Empty coupon text skips the check, so the line below stores no coupon and clears any earlier
    // one.
    if (!couponText.isEmpty()) {
        coupon = co_await targets.orders->checkCoupon(couponText, planId);
        if (lost()) co_return std::nullopt;
    }
    targets.app->setCheckedCoupon(coupon);
    // Only the code of the checked coupon is sent, never the raw text typed by the user.
    const std::optional<QString> couponCode = coupon ? std::optional<QString>(coupon->code) : std::nullopt;
    std::optional<QString> tradeNo = co_await targets.orders->createOrder(periodKey, planId, couponCode);
    if (lost()) co_return std::nullopt;
    // Set even to nullopt, so a trade number left from an earlier order does not survive a failed
    // creation.
    targets.app->setCurrentTradeNo(tradeNo);
    if (tradeNo) showSuccess(translate("order_create_success"));
    co_return tradeNo;
}

// ---- the traffic-reset order

QCoro::Task<> createResetTrafficOrder(ResetOrderRequest request) {
    QPointer<HomeFlags> home = request.home;
    // The sheet is closed only while the flags still exist, the sheet is still open and the page
    // supplied a closure.
    auto closeSheet = [&] {
        if (home && home->resetSheetOpen() && request.closeSheet) request.closeSheet();
    };
    // There is no plan when the subscribe controller is gone or holds no subscription.
    const std::optional<PlanInfo> plan = request.subscribe && request.subscribe->subscription()
                                             ? request.subscribe->subscription()->plan
                                             : std::nullopt;
    // A plan whose reset_price tests false is refused here before anything is marked as ordering.
    if (!plan || !plan->reset_price) {
        closeSheet();
        showError(translate("subscribe_can_not_reset"));
        co_return;
    }
    // The task ends without a message when the flags or the app controller are gone.
    if (!home || !request.targets.app) co_return;
    home->setIsOrdering(true);
    // The reset period is selected before validation, so the form is checked against it.
    request.targets.app->setSelectedPeriodKey(QStringLiteral("reset_price"));
    // A missing validator stops the order exactly as a failed one does: isOrdering is cleared and
    // nothing is placed.
    if (!request.validateForm || !request.validateForm()) {
        home->setIsOrdering(false);
        co_return;
    }
    std::exception_ptr error;
    std::optional<QString> tradeNo;
    // Every exception is caught and logged here, so the failure path below can use its ApiError
    // message and the task itself does not throw.
    try {
        tradeNo =
            co_await placeOrder(request.targets, QStringLiteral("reset_price"), plan->id, request.couponText);
    } catch (...) {
        error = std::current_exception();
        logError(QStringLiteral("流量重置订单失败: %1").arg(describeError(error)), lcStore());
    }
    // Success needs no error, a trade number and a live app controller. A nullopt trade number
    // without an error takes the failure path with the unknown-error text.
    if (!error && tradeNo && request.targets.app) {
        // The period and plan are set again after the awaits, together, so the purchase page opens
        // with the reset period and this plan.
        request.targets.app->setSelectedPeriodKey(QStringLiteral("reset_price"));
        request.targets.app->setSelectedPlan(plan);
        closeSheet();
        if (request.openPurchasePage) request.openPurchasePage();
        if (home) home->setIsOrdering(false);
        co_return;
    }
    // Failure path: isOrdering is cleared first, then the sheet is closed, then the text is shown.
    if (home) home->setIsOrdering(false);
    closeSheet();
    // Example: an ApiError that carries a message shows that message; a missing trade number
    // (error is null) shows the translation of order_create_failed_unknown_error.
    showError(failureText(error, QStringLiteral("order_create_failed_unknown_error")));
}

TrafficResetOrders::TrafficResetOrders(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets)) {}

QCoro::Task<> TrafficResetOrders::order(QString couponText, std::function<bool()> validateForm,
                                        std::function<void()> closeSheet) {
    // The purchase-page closure holds only this QPointer, so it emits only while this object still
    // exists.
    QPointer<TrafficResetOrders> self(this);
    ResetOrderRequest request;
    request.home = t_.home;
    request.subscribe = t_.subscribe;
    // Each call builds a fresh request from the targets stored at construction.
    request.targets = t_.orders;
    request.couponText = std::move(couponText);
    request.validateForm = std::move(validateForm);
    request.closeSheet = std::move(closeSheet);
    request.openPurchasePage = [self] {
        if (self) emit self->purchasePageDue();
    };
    co_await createResetTrafficOrder(std::move(request));
}

} // namespace kivo
