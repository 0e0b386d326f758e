#pragma once

// The 1 s order-status polls: the purchase page's (600 ticks) and the main frame's (120 ticks).

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace kivo {

class HomeFlags;
class RefreshScheduler;
struct OrderTargets;

// A periodic status check with a budget of ticks. Each tick spends one; the tick that spends the
// last one stops the poll and reports the time-out instead of asking, so a budget of n makes at
// most n - 1 requests. A tick does not wait for the request of the one before it.
//
// Every start and stop begins a new generation. An answer that arrives for an older generation
// (the poll was stopped, timed out or started again meanwhile) is dropped: no outcome runs twice
// and nothing happens after a stop.
class OrderStatusPoll : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    struct Handlers {
        // The status request; its failure goes to onFailure.
        std::function<QCoro::Task<qint64>()> check;
        std::function<void(qint64 status)> onStatus;
        std::function<void()> onFailure;
        // The poll has already stopped when this runs.
        std::function<void()> onTimeout;
    };

    explicit OrderStatusPoll(int budget, QObject* parent = nullptr);
    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Stops a running poll and starts again with the whole budget.
    void start();
    void stop();
    bool running() const { return timer_ && timer_->isActive(); }
    quint64 generation() const { return generation_; }
    int budgetLeft() const { return budget_; }

private:
    void tick();
    QCoro::Task<> ask(quint64 generation);

    const int fullBudget_;
    Handlers handlers_;
    QPointer<QTimer> timer_;
    int budget_ = 0;
    quint64 generation_ = 0;
};

// The main frame's poll (HomeController.orderPollTimer), kept by the app-wide flags and
// gone with them. Started by the root's route callback when "/fullapp" shows again while
// paymentPending is set: green "order_status_checking", then 120 ticks of AppController's
// currentTradeNo. Paid: "order_check_success_paid_home", the forced refresh of all sections, then
// paymentPending cleared; cancelled: "order_check_cancelled" and paymentPending cleared; a failed
// request clears paymentPending and the poll goes on; the time-out shows
// "order_check_failed_timeout" and clears paymentPending 2 s later.
void startPendingOrderCheck(HomeFlags& home, OrderTargets targets, RefreshScheduler& scheduler);
// Stops the main frame's poll when one runs (the purchase page's start, the home controller's close).
void cancelOrderStatusTimer(HomeFlags& home);
// The main frame's poll of these flags; none before the first start.
OrderStatusPoll* mainFrameOrderPoll(HomeFlags& home);

} // namespace kivo
