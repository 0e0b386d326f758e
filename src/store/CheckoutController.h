#pragma once

#include "data/AppController.h"
#include "data/Controller.h"
#include "data/OrderPolls.h"
#include "data/RecordControllers.h"
#include "store/StoreParts.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppServices;
class HomeFlags;
class SupportChat;
class Translations;

// The purchase page's controller: loads the order being bought (AppController.currentTradeNo) and
// the payment methods, checks the order before paying, asks for a checkout (a payment link for
// the browser or a text for a QR code), polls the status every second while the user pays, and
// cancels. The page creates one when it starts; it closes with the page.
//
// Each start of the status poll is a generation of its own: an answer of a stopped poll (after a
// cancel, a time-out, the page's close) does nothing, so "paid" never runs twice.
class CheckoutController : public kivo::Controller {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isPaying READ isPaying NOTIFY isPayingChanged)
    Q_PROPERTY(bool isPaid READ isPaid NOTIFY isPaidChanged)
    Q_PROPERTY(bool isCancelling READ isCancelling NOTIFY isCancellingChanged)
    Q_PROPERTY(bool payLock READ payLock NOTIFY payLockChanged)
    Q_PROPERTY(int selectedMethodIndex READ selectedMethodIndex WRITE setSelectedMethodIndex NOTIFY
                   selectedMethodIndexChanged)
    // The order details panel: [{kind: "title" | "row" | "divider", label, value, note}].
    Q_PROPERTY(QVariantList orderRows READ orderRows NOTIFY orderChanged)
    // The method rows: [{index, name, icon}]; `icon` is empty unless it is an http(s) address.
    Q_PROPERTY(QVariantList methods READ methodsValue NOTIFY orderChanged)
    // A total of 0 or less: no method rows, the explanation instead.
    Q_PROPERTY(bool zeroTotal READ zeroTotal NOTIFY orderChanged)
public:
    struct Targets {
        QPointer<AppController> app;
        QPointer<OrderController> orders;
        QPointer<UserController> user;
        std::function<HomeFlags*()> homeFlags;
        // The quick home refresh, forced (not awaited by its callers).
        std::function<QCoro::Task<>()> refreshHomeForced;
        // The main frame's tab switch.
        std::function<void(int tab)> switchTab;
        // Opens a payment link in the browser (only http and https; else the failure dialog).
        std::function<void(const QString& url)> openUrl;
        // One route back, and back to "/fullapp" (nothing when it is not below any more).
        std::function<void()> back;
        std::function<void()> backToMainFrame;
        // The signed-in support chat of the app bar's button (started, not awaited).
        QPointer<SupportChat> supportChat;
        // The reader's language, which the method names follow; none in tests that do not need it.
        QPointer<Translations> translations;
        // From the store's parts.
        static Targets from(const StoreParts& parts);
    };

    static constexpr int kPollBudget = 600;
    static constexpr std::chrono::milliseconds kLeavePause{2000};

    explicit CheckoutController(Targets targets, QObject* parent = nullptr);
    ~CheckoutController() override;

    // Registered: the main frame's poll stops, paymentPending is cleared, the return home will
    // refresh, and the order loads (not awaited).
    void onStart() override;
    // Closed with the page: the poll stops and the flags return to their first values.
    void onClose() override;

    bool isLoading() const { return isLoading_; }
    bool isPaying() const { return isPaying_; }
    bool isPaid() const { return isPaid_; }
    bool isCancelling() const { return isCancelling_; }
    bool payLock() const { return payLock_; }
    int selectedMethodIndex() const { return selectedMethodIndex_; }
    void setSelectedMethodIndex(int index);
    const std::optional<OrderInfo>& orderDetail() const { return orderDetail_; }
    const std::vector<PaymentMethodInfo>& paymentMethods() const { return paymentMethods_; }
    const QList<int>& methodIndexes() const { return methodIndexes_; }
    const Json& checkoutResult() const { return checkoutResult_; }
    OrderStatusPoll& statusPoll() { return poll_; }

    QVariantList orderRows() const;
    QVariantList methodsValue() const;
    bool zeroTotal() const;

    QCoro::Task<> loadCheckout();
    // The pay button; true when the press starts a payment step, false when it is ignored.
    Q_INVOKABLE bool payOrder();
    // The app bar's support chat.
    Q_INVOKABLE void openSupportChat() const;
    QCoro::Task<> payOrderTask();
    // True to go on paying: the order is still pending (or its check failed).
    QCoro::Task<bool> checkOrderBeforePay();
    // The checkout answer; empty on a refusal or a failure.
    QCoro::Task<Json> startCheckout();
    void startOrderStatusPolling();
    void cancelOrderPolling();
    // The cancel button: at once without a coupon, else the dialog asks first.
    Q_INVOKABLE void onCancelOrderPressed();
    Q_INVOKABLE void confirmCancelOrder();
    QCoro::Task<bool> cancelCurrentOrder();

    // The QR sheet was shown (on the next frame) or closed: a press asks for a new checkout.
    Q_INVOKABLE void onQrSheetShown();
    Q_INVOKABLE void onQrSheetClosed();

signals:
    void isLoadingChanged();
    void isPayingChanged();
    void isPaidChanged();
    void isCancellingChanged();
    void payLockChanged();
    void selectedMethodIndexChanged();
    void orderChanged();
    // Shows the payment QR sheet for the checkout's text.
    void qrSheetRequested(const QString& text);
    // Asks before cancelling an order that used a coupon.
    void cancelDialogRequested();

private:
    void setIsLoading(bool v);
    void setIsPaying(bool v);
    void setIsPaid(bool v);
    void setIsCancelling(bool v);
    void setPayLock(bool v);
    void setPaymentPending(bool v);
    void onPollStatus(qint64 status);
    void onPollTimeout();
    QCoro::Task<> leaveAfterPause();
    std::optional<QString> tradeNo() const;

    Targets targets_;
    OrderStatusPoll poll_;
    bool closed_ = false;
    bool isLoading_ = true;
    bool isPaying_ = false;
    bool isPaid_ = false;
    bool isCancelling_ = false;
    bool payLock_ = true;
    QList<int> methodIndexes_;
    std::optional<OrderInfo> orderDetail_;
    std::vector<PaymentMethodInfo> paymentMethods_;
    int selectedMethodIndex_ = 0;
    Json checkoutResult_ = Json::object();
};

} // namespace kivo
