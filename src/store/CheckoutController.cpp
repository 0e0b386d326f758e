/*
 * Drives the purchase page. Targets::from wraps the shared services in QPointer-guarded lambdas,
 * so a destroyed service makes each call do nothing. onStart spawns loadCheckout, which fetches
 * the order and payment methods for the app's current trade number. payOrder runs payOrderTask,
 * which rechecks the order and asks for a checkout, then either opens the returned link or
 * requests a QR sheet. startCheckout also starts the status poll, whose handlers leave the page on
 * paid, cancelled or time-out. Coroutines hold a QPointer to the controller and stop after an
 * await once it is gone, and closed_ keeps late steps from navigating after onClose.
 */
#include "store/CheckoutController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/Orders.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/MainFrameController.h"
#include "shell/Translations.h"
#include "shell/UpgradeCheck.h"
#include "shell/kit/SupportChat.h"
#include "store/PlanTables.h"
#include "store/StoreLinks.h"

namespace kivo {
namespace {
QVariantMap row(const QString& kind, const QString& label = {}, const QString& value = {},
                const QString& note = {}) {
    // Every row carries all four keys, empty where unused, so QML can read label, value and note
    // on any kind.
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("note"), note}};
}

QString minus(std::optional<qint64> cents) {
    return QStringLiteral("-") + orderMoneyText(cents);
}

// An already finished task, returned when the scheduler is gone, so refreshHomeForced always
// yields a task to spawn.
QCoro::Task<> noRefresh() {
    co_return;
}
} // namespace

CheckoutController::Targets CheckoutController::Targets::from(const StoreParts& parts) {
    Targets t;
    t.translations = &parts.services.translations;
    // Captured as QPointer because the lambdas outlive this call and must test each service before
    // use.
    QPointer<OpenUrl> opener = &parts.services.openUrl;
    t.openUrl = [opener](const QString& url) {
        if (opener) spawn(opener->openExternalUrl(url), QStringLiteral("openPaymentUrl"));
    };
    QPointer<Router> router = &parts.services.router;
    t.back = [router] {
        if (router) router->back();
    };
    t.backToMainFrame = [router] {
        if (router) kivo::backToMainFrame(*router);
    };
    t.app = parts.controllers.app;
    t.orders = parts.controllers.order;
    t.user = parts.controllers.user;
    QPointer<HomeFlags> home = &parts.home;
    // Returns null once HomeFlags is destroyed; every caller here tests for that.
    t.homeFlags = [home] { return home.data(); };
    QPointer<RefreshScheduler> scheduler = &parts.scheduler;
    t.refreshHomeForced = [scheduler] { return scheduler ? scheduler->refreshHome(true) : noRefresh(); };
    // The signed-in chat is the one every page opens.
    t.supportChat = &parts.supportChat;
    QPointer<MainFrameStart> frame = parts.frame;
    // A destroyed frame still reaches switchMainFrameTab, with null.
    t.switchTab = [frame](int tab) { switchMainFrameTab(frame ? frame->frame() : nullptr, tab); };
    return t;
}

CheckoutController::CheckoutController(Targets targets, QObject* parent)
    : Controller(parent)
    , targets_(std::move(targets))
    , poll_(kPollBudget, this) {
    OrderStatusPoll::Handlers handlers;
    QPointer<CheckoutController> self(this);
    handlers.check = [self]() -> QCoro::Task<qint64> {
        // The trade number is read from AppController on every check rather than stored. With the
        // controller gone, tradeNo is empty and the throw comes before self is dereferenced.
        const std::optional<QString> tradeNo = self ? self->tradeNo() : std::nullopt;
        if (!tradeNo || !self->targets_.orders) throw std::runtime_error("no order to check");
        return self->targets_.orders->checkStatus(*tradeNo);
    };
    // These two capture this directly, unlike check, which goes through the QPointer.
    handlers.onStatus = [this](qint64 status) { onPollStatus(status); };
    handlers.onTimeout = [this] { onPollTimeout(); };
    poll_.setHandlers(std::move(handlers));
}

CheckoutController::~CheckoutController() = default;

std::optional<QString> CheckoutController::tradeNo() const {
    return targets_.app ? targets_.app->currentTradeNo() : std::nullopt;
}

void CheckoutController::onStart() {
    setPaymentPending(false);
    // The home's order timer is cancelled while this page takes over the status.
    if (HomeFlags* home = targets_.homeFlags ? targets_.homeFlags() : nullptr) cancelOrderStatusTimer(*home);
    if (targets_.app) targets_.app->setRefreshOnReturnHome(true);
    spawn(loadCheckout(), QStringLiteral("loadCheckout"));
}

void CheckoutController::onClose() {
    // Set first: coroutines still running test closed_ before navigating back or polling.
    closed_ = true;
    cancelOrderPolling();
    // isLoading returns to its initial true, ready for the next start.
    setIsLoading(true);
    setIsPaying(false);
    setIsPaid(false);
    methodIndexes_.clear();
}

// ---- flags

void CheckoutController::setIsLoading(bool v) {
    // Each setter emits only on a real change, so setting the same value again does not notify
    // QML.
    if (isLoading_ == v) return;
    isLoading_ = v;
    emit isLoadingChanged();
}
void CheckoutController::setIsPaying(bool v) {
    if (isPaying_ == v) return;
    isPaying_ = v;
    emit isPayingChanged();
}
void CheckoutController::setIsPaid(bool v) {
    if (isPaid_ == v) return;
    isPaid_ = v;
    emit isPaidChanged();
}
void CheckoutController::setIsCancelling(bool v) {
    if (isCancelling_ == v) return;
    isCancelling_ = v;
    emit isCancellingChanged();
}
void CheckoutController::setPayLock(bool v) {
    if (payLock_ == v) return;
    payLock_ = v;
    emit payLockChanged();
}
void CheckoutController::setSelectedMethodIndex(int index) {
    if (selectedMethodIndex_ == index) return;
    selectedMethodIndex_ = index;
    emit selectedMethodIndexChanged();
}
void CheckoutController::setPaymentPending(bool v) {
    // Writes through to HomeFlags rather than to a member, and does nothing when HomeFlags is
    // gone.
    if (HomeFlags* home = targets_.homeFlags ? targets_.homeFlags() : nullptr) home->setPaymentPending(v);
}

// ---- what the page shows

QVariantList CheckoutController::orderRows() const {
    QVariantList rows;
    // Empty until the order has loaded, so the panel shows nothing meanwhile.
    if (!orderDetail_) return rows;
    const OrderInfo& order = *orderDetail_;
    const PlanInfo& plan = order.plan;
    rows << row(QStringLiteral("title"), translate("order_details"));
    rows << row(QStringLiteral("row"), translate("plan"), plan.name);
    const char* unit = "month";
    // reset_traffic_method picks the unit: 2 gives no_expire, 3 or 4 give year, and anything else
    // gives month. Example: a transfer_enable of 100 with method 3 reads "100GB/" followed by the
    // translated year.
    if (plan.reset_traffic_method == 2)
        unit = "no_expire";
    else if (plan.reset_traffic_method == 3 || plan.reset_traffic_method == 4)
        unit = "year";
    rows << row(QStringLiteral("row"), translate("data"),
                QString::number(plan.transfer_enable) + QStringLiteral("GB/") + translate(unit));
    rows << row(QStringLiteral("row"), translate("pay_cycle"), translate(order.period));
    rows << row(QStringLiteral("divider"));
    // The plan price comes from priceOf for the order's period, not from the order's total.
    rows << row(QStringLiteral("row"), translate("plan_price"), orderMoneyText(priceOf(plan, order.period)));
    if (order.handling_amount)
        rows << row(QStringLiteral("row"), translate("service_fee"), orderMoneyText(order.handling_amount));
    if (order.coupon_id) {
        const auto& coupon = targets_.app ? targets_.app->checkedCoupon() : std::nullopt;
        // The coupon's name is shown only when the coupon checked in AppController has this
        // order's coupon id; otherwise the note is empty.
        const QString name = coupon && coupon->id == *order.coupon_id ? coupon->name : QString();
        rows << row(QStringLiteral("row"), translate("coupon"), minus(order.discount_amount), name);
    }
    if (order.surplus_amount)
        rows << row(QStringLiteral("row"), translate("existing_plan_refund"), minus(order.surplus_amount));
    // Unlike the fee, coupon and refund rows, the balance row is added whether or not an amount is
    // set.
    rows << row(QStringLiteral("row"), translate("balance_payment"), minus(order.balance_amount));
    rows << row(QStringLiteral("divider"));
    rows << row(QStringLiteral("row"), translate("total"), orderMoneyText(order.total_amount),
                order.surplus_amount ? translate("existing_plan_refund_explain") : QString());
    return rows;
}

QVariantList CheckoutController::methodsValue() const {
    static const Json none = Json::object();
    // The static empty object lets map stay a reference when AppController is gone.
    const Json& map = targets_.app ? targets_.app->customTranslations() : none;
    const QString language =
        targets_.translations ? targets_.translations->firstPreferredLanguageCode() : QStringLiteral("und");
    QVariantList out;
    for (int i = 0; i < int(paymentMethods_.size()); ++i) {
        const PaymentMethodInfo& m = paymentMethods_[std::size_t(i)];
        out.append(QVariantMap{
            {QStringLiteral("index"), methodIndexes_.value(i, i)},
            {QStringLiteral("name"), translateServerText(map, m.name, language)},
            // Icons come from the backend: only web addresses are loaded.
            {QStringLiteral("icon"), isWebAddress(m.icon) ? m.icon : QString()},
        });
    }
    return out;
}

bool CheckoutController::zeroTotal() const {
    // No loaded order counts as a zero total, and so does a missing total_amount.
    return !orderDetail_ || orderDetail_->total_amount.value_or(0) <= 0;
}

// ---- loading

QCoro::Task<> CheckoutController::loadCheckout() {
    QPointer<CheckoutController> self(this);
    setIsLoading(true);
    // Custom translations load alongside without being awaited, so the method names may be
    // re-translated later.
    if (targets_.app) spawn(targets_.app->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
    try {
        const std::optional<QString> trade = tradeNo();
        if (!trade || !targets_.orders) throw std::runtime_error("no order to load");
        // Held in its own QPointer, so an order controller destroyed during the first request is
        // noticed before the second.
        QPointer<OrderController> orders = targets_.orders;
        OrderInfo detail = co_await orders->orderDetail(*trade);
        if (!self || !orders) co_return;
        std::vector<PaymentMethodInfo> methods = co_await orders->paymentMethods();
        if (!self) co_return;
        // Nothing is stored until both requests succeed, so a failure leaves the earlier data in
        // place.
        orderDetail_ = std::move(detail);
        paymentMethods_ = std::move(methods);
        methodIndexes_.clear();
        // methodIndexes_ is filled as 0 to n-1, which methodsValue reports as each row's index.
        for (int i = 0; i < int(paymentMethods_.size()); ++i)
            methodIndexes_ << i;
        // The first method whose name contains either listed word becomes selected. If none
        // matches, the earlier selection (initially 0) stays.
        for (int i = 0; i < int(paymentMethods_.size()); ++i) {
            const QString& name = paymentMethods_[std::size_t(i)].name;
            if (name.contains(QStringLiteral("微信")) || name.contains(QStringLiteral("支付宝"))) {
                setSelectedMethodIndex(i);
                break;
            }
        }
        emit orderChanged();
    } catch (const std::exception& e) {
        logError(QStringLiteral("订单加载失败: %1").arg(QString::fromUtf8(e.what())), lcStore());
        if (!self) co_return;
        showError(translate("order_create_failed_unknown_error"));
        // A failed load goes back one route, unless the page has already closed.
        if (!closed_ && targets_.back) targets_.back();
    }
    // isLoading clears after both success and failure, but not once the controller is destroyed.
    if (self) setIsLoading(false);
}

// ---- paying

void CheckoutController::openSupportChat() const {
    if (targets_.supportChat) targets_.supportChat->open();
}

bool CheckoutController::payOrder() {
    // A press is ignored once paid, while cancelling, or while a payment is running and still
    // locked. A running payment whose lock the QR sheet released may start again.
    if (isPaid_ || isCancelling_ || (isPaying_ && payLock_)) return false;
    spawn(payOrderTask(), QStringLiteral("payOrder"));
    return true;
}

QCoro::Task<> CheckoutController::payOrderTask() {
    QPointer<CheckoutController> self(this);
    // Both flags are set before the first await, so an immediate second press is ignored.
    setIsPaying(true);
    setPayLock(true);
    // When the order is no longer pending, checkOrderBeforePay has already shown its message and
    // navigated.
    if (!co_await checkOrderBeforePay()) co_return;
    if (!self) co_return;
    const Json answer = co_await startCheckout();
    if (!self) co_return;
    // An empty answer means no method was selected or the request failed. Both unlock the button.
    if (answer.empty()) {
        setIsPaying(false);
        setPayLock(false);
        showError(translate("checkout_failed"));
        co_return;
    }
    const CheckoutAnswer checkout = readCheckoutAnswer(answer);
    if ((checkout.type == 1 || checkout.type == 0) && checkout.data.isEmpty()) {
        // A link or a code without its text leaves nothing to pay with: say so and let the user
        // press again; the status poll still decides an order paid elsewhere.
        logError(QStringLiteral("支付信息为空: 类型 %1").arg(*checkout.type), lcStore());
        setIsPaying(false);
        setPayLock(false);
        showError(translate("checkout_no_payment_data"));
        co_return;
    }
    // Type 1 is a link for the browser and type 0 a text for a QR code. Any other type does
    // nothing further here.
    if (checkout.type == 1) {
        // Going through OpenUrl means a non-web link ends in its failure dialog.
        if (targets_.openUrl) targets_.openUrl(checkout.data);
    } else if (checkout.type == 0) {
        // payLock is released by onQrSheetShown or onQrSheetClosed.
        emit qrSheetRequested(checkout.data);
    }
}

QCoro::Task<bool> CheckoutController::checkOrderBeforePay() {
    QPointer<CheckoutController> self(this);
    qint64 status = 0;
    try {
        const std::optional<QString> trade = tradeNo();
        if (!trade || !targets_.orders) throw std::runtime_error("no order to check");
        OrderInfo detail = co_await targets_.orders->orderDetail(*trade);
        if (!self) co_return false;
        // The fresh detail replaces the loaded one and the panel redraws.
        orderDetail_ = std::move(detail);
        emit orderChanged();
        status = orderDetail_->status;
    } catch (const std::exception& e) {
        // The payment goes on; the checkout reports its own failure.
        logInfo(QStringLiteral("支付前订单检查失败: %1").arg(QString::fromUtf8(e.what())), lcStore());
        // A failed check lets payment continue, as long as the controller still exists.
        co_return bool(self);
    }
    // Pending is the only status that goes on. Paid and cancelled show a message and any other
    // status leaves silently; all of them clear paymentPending, stop the poll and go back.
    if (status == qint64(OrderStatus::Pending)) co_return true;
    if (isPaidStatus(status)) {
        showSuccess(translate("order_paid"));
        if (targets_.refreshHomeForced) spawn(targets_.refreshHomeForced(), QStringLiteral("refreshHome"));
    } else if (status == qint64(OrderStatus::Cancelled)) {
        showError(translate("order_check_cancelled"));
    }
    setPaymentPending(false);
    cancelOrderPolling();
    if (!closed_ && targets_.back) targets_.back();
    co_return false;
}

QCoro::Task<Json> CheckoutController::startCheckout() {
    QPointer<CheckoutController> self(this);
    // The selection is read once, before any await.
    const int selected = selectedMethodIndex_;
    if (selected < 0 || selected >= int(paymentMethods_.size())) {
        showError(translate("please_select_payment_method"));
        co_return Json::object();
    }
    const qint64 methodId = paymentMethods_[std::size_t(selected)].id;
    // Set before the request: a failed checkout may still have reached the payment provider.
    setPaymentPending(true);
    try {
        const std::optional<QString> trade = tradeNo();
        if (!trade || !targets_.orders) throw std::runtime_error("no order to check out");
        Json answer = co_await targets_.orders->checkout(*trade, methodId);
        if (!self) co_return Json::object();
        checkoutResult_ = std::move(answer);
        // Any earlier poll is stopped first, so each successful checkout runs exactly one new
        // poll.
        cancelOrderPolling();
        startOrderStatusPolling();
        setIsLoading(false);
        // The answer is also kept for checkoutResult().
        co_return checkoutResult_;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logError(QStringLiteral("支付发起失败: %1").arg(describeError(error)), lcStore());
        if (self) setIsLoading(false);
        // failureText takes its text from the error, with the given key as the fallback.
        showError(failureText(error, QStringLiteral("order_create_failed_unknown_error")));
        // The failure e-mail is sent only while the controller exists, with the user's e-mail when
        // signed in and none otherwise.
        const QPointer<UserController> user = self ? targets_.user : nullptr;
        const std::optional<QString> email =
            user && user->userInfo() ? std::optional<QString>(user->userInfo()->email) : std::nullopt;
        if (self && targets_.orders)
            spawn(sendPaymentFailedEmail(targets_.orders->orderApi, email),
                  QStringLiteral("sendPaymentFailedEmail"));
    }
    co_return Json::object();
}

void CheckoutController::startOrderStatusPolling() {
    // A checkout that finishes after the page closed starts no poll.
    if (closed_) return;
    poll_.start();
}

void CheckoutController::cancelOrderPolling() {
    poll_.stop();
}

void CheckoutController::onPollStatus(qint64 status) {
    if (isPaidStatus(status)) {
        showSuccess(translate("order_check_success_paid"));
        cancelOrderPolling();
        setIsPaid(true);
        setIsPaying(false);
        setPaymentPending(true);
        // Leaving closes this controller; what follows uses only copies.
        const auto switchTab = targets_.switchTab;
        if (targets_.backToMainFrame) targets_.backToMainFrame();
        if (switchTab) switchTab(0);
    } else if (status == qint64(OrderStatus::Cancelled)) {
        setIsPaying(false);
        showError(translate("order_check_cancelled"));
        cancelOrderPolling();
        spawn(leaveAfterPause(), QStringLiteral("leaveCancelledOrder"));
    }
}

// Called when the poll's budget of checks runs out.
void CheckoutController::onPollTimeout() {
    cancelOrderPolling();
    showError(translate("order_check_failed_timeout"));
    spawn(leaveAfterPause(), QStringLiteral("leaveTimedOutOrder"));
}

QCoro::Task<> CheckoutController::leaveAfterPause() {
    QPointer<CheckoutController> self(this);
    // The pause leaves time to read the message before the page is left.
    co_await Clock::sleepFor(kLeavePause);
    // The user may have left the page meanwhile.
    if (!self || closed_) co_return;
    if (targets_.backToMainFrame) targets_.backToMainFrame();
}

// ---- cancelling

void CheckoutController::onCancelOrderPressed() {
    if (isCancelling_) return;
    // An order with a coupon asks first through the dialog, and confirmCancelOrder then cancels
    // it.
    if (orderDetail_ && orderDetail_->coupon_id) {
        emit cancelDialogRequested();
        return;
    }
    spawn(cancelCurrentOrder(), QStringLiteral("cancelCurrentOrder"));
}

void CheckoutController::confirmCancelOrder() {
    spawn(cancelCurrentOrder(), QStringLiteral("cancelCurrentOrder"));
}

QCoro::Task<bool> CheckoutController::cancelCurrentOrder() {
    QPointer<CheckoutController> self(this);
    setIsCancelling(true);
    // Clearing isPaying here keeps the pay flow from treating a running payment as active during
    // the cancel.
    setIsPaying(false);
    bool result = true;
    // The order is rechecked first. When it is no longer pending, checkOrderBeforePay has reported
    // and gone back, and the result stays true.
    if (co_await checkOrderBeforePay()) {
        if (!self) co_return true;
        try {
            const std::optional<QString> trade = tradeNo();
            if (!trade || !targets_.orders) throw std::runtime_error("no order to cancel");
            // The answer's `data` is not looked at: a completed request is a cancelled order.
            co_await targets_.orders->orderApi.cancelOrder(*trade);
            if (!self) co_return true;
            showSuccess(translate("order_cancel_success"));
            cancelOrderPolling();
            setPaymentPending(false);
            if (!closed_ && targets_.back) targets_.back();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            logError(QStringLiteral("订单取消失败: %1").arg(describeError(error)), lcStore());
            showError(failureText(error, QStringLiteral("order_cancel_failed_unknown_error")));
            // Only a failed cancel request makes the result false.
            result = false;
        }
    }
    if (self) setIsCancelling(false);
    co_return result;
}

// ---- the QR sheet

void CheckoutController::onQrSheetShown() {
    // Releasing payLock lets payOrder accept a new press while isPaying is still true.
    setPayLock(false);
}

void CheckoutController::onQrSheetClosed() {
    setPayLock(false);
}

} // namespace kivo
