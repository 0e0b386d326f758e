/*
 * Polls an order's status on a periodic timer with a fixed budget of ticks. A generation counter,
 * bumped by every start and stop, makes an answer arriving after a stop or restart get dropped.
 * The main frame's poll is created once as a named child of HomeFlags, then found again by name
 * and restarted. Its handlers turn paid, cancelled, failed and timed-out results into messages, a
 * refresh, and clearing paymentPending.
 */
#include "data/OrderPolls.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/Orders.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"

#include <stdexcept>

namespace kivo {

OrderStatusPoll::OrderStatusPoll(int budget, QObject* parent)
    : QObject(parent)
    , fullBudget_(budget) {}

// stop() drops the old timer and bumps the generation, and the extra bump here means no ask from
// an earlier run can deliver into this one.
void OrderStatusPoll::start() {
    stop();
    ++generation_;
    budget_ = fullBudget_;
    timer_ = Clock::periodic(kInterval, this, [this] { tick(); });
}

void OrderStatusPoll::stop() {
    ++generation_;
    if (timer_) {
        timer_->stop();
        // deleteLater is used because stop can run inside the timer's own callback, reached
        // through tick.
        timer_->deleteLater();
    }
    timer_ = nullptr;
}

void OrderStatusPoll::tick() {
    if (!running()) return;
    // The budget drops before the check, so a budget of 3 asks on the first two ticks and times
    // out on the third. The main frame's 120 give 119 asks.
    if (--budget_ <= 0) {
        stop();
        if (handlers_.onTimeout) handlers_.onTimeout();
        return;
    }
    // Each tick starts a new ask without waiting for earlier ones, so several can be out at once;
    // all asks from the same run carry the same generation.
    spawn(ask(generation_), QStringLiteral("orderStatusPoll"));
}

QCoro::Task<> OrderStatusPoll::ask(quint64 generation) {
    // The poll may be destroyed while the check is awaited; the guard is checked before any member
    // is touched.
    QPointer<OrderStatusPoll> self(this);
    bool failed = false;
    qint64 status = -1;
    try {
        // A missing check is reported through the same failure path as a failed request, so
        // onFailure runs.
        if (!handlers_.check) throw std::runtime_error("no status check");
        // A copy: the handlers may be replaced while the request is out.
        auto check = handlers_.check;
        status = co_await check();
    } catch (const std::exception& e) {
        failed = true;
        logInfo(QStringLiteral("订单状态查询失败: %1").arg(QString::fromUtf8(e.what())), lcStore());
    }
    // The result is dropped if the poll is gone or a stop or start has happened since this ask
    // began.
    if (!self || generation != generation_) co_return;
    if (failed) {
        if (handlers_.onFailure) handlers_.onFailure();
    } else if (handlers_.onStatus) {
        handlers_.onStatus(status);
    }
}

// ---- the main frame's poll

namespace {
// Counted in ticks of kInterval, not in time.
constexpr int kMainFrameBudget = 120;
constexpr std::chrono::milliseconds kTimeoutPause{2000};

QCoro::Task<qint64> checkCurrentOrder(OrderTargets targets) {
    // Lacking the app, the orders, or a current trade number counts as a failure, which ends in
    // paymentPending being cleared.
    if (!targets.app || !targets.orders || !targets.app->currentTradeNo())
        throw std::runtime_error("no order to check");
    co_return co_await targets.orders->checkStatus(*targets.app->currentTradeNo());
}

QCoro::Task<> refreshAfterPaid(QPointer<HomeFlags> flags, QPointer<RefreshScheduler> scheduler) {
    if (scheduler) co_await scheduler->refreshAll(true, true);
    // The flag is cleared only after the refresh has finished, and it is cleared even when the
    // scheduler is already gone.
    if (flags) flags->setPaymentPending(false);
}

// The time-out clears the flag after its pause, unless a new poll began meanwhile.
QCoro::Task<> clearAfterTimeout(QPointer<HomeFlags> flags, QPointer<OrderStatusPoll> poll,
                                quint64 generation) {
    co_await Clock::sleepFor(kTimeoutPause);
    // Any start or stop during the pause changes the generation and keeps the flag set.
    if (flags && poll && poll->generation() == generation) flags->setPaymentPending(false);
}

OrderStatusPoll* createMainFramePoll(HomeFlags& home, OrderTargets targets, RefreshScheduler& scheduler) {
    QPointer<HomeFlags> flags(&home);
    // Parented to the flags, so it lives as long as they do; the object name is what
    // mainFrameOrderPoll looks up.
    auto* poll = new OrderStatusPoll(kMainFrameBudget, &home);
    poll->setObjectName(QStringLiteral("mainFrameOrderPoll"));
    QPointer<OrderStatusPoll> self(poll);
    OrderStatusPoll::Handlers handlers;
    handlers.check = [targets] { return checkCurrentOrder(targets); };
    QPointer<RefreshScheduler> refresher(&scheduler);
    // Statuses other than paid and cancelled are ignored, and the poll keeps ticking. On paid, the
    // poll stops before the refresh starts, so no further asks are made.
    handlers.onStatus = [flags, self, refresher](qint64 status) {
        if (isPaidStatus(status)) {
            showSuccess(translate("order_check_success_paid_home"));
            if (self) self->stop();
            spawn(refreshAfterPaid(flags, refresher), QStringLiteral("refreshAfterPaid"));
        } else if (status == qint64(OrderStatus::Cancelled)) {
            showError(translate("order_check_cancelled"));
            if (self) self->stop();
            if (flags) flags->setPaymentPending(false);
        }
    };
    handlers.onFailure = [flags] {
        if (flags) flags->setPaymentPending(false);
    };
    // tick has already called stop() by now, so the captured generation is the one after that
    // stop.
    handlers.onTimeout = [flags, self] {
        showError(translate("order_check_failed_timeout"));
        if (self)
            spawn(clearAfterTimeout(flags, self, self->generation()), QStringLiteral("orderPollTimeout"));
    };
    poll->setHandlers(std::move(handlers));
    return poll;
}
} // namespace

OrderStatusPoll* mainFrameOrderPoll(HomeFlags& home) {
    return home.findChild<OrderStatusPoll*>(QStringLiteral("mainFrameOrderPoll"), Qt::FindDirectChildrenOnly);
}

void startPendingOrderCheck(HomeFlags& home, OrderTargets targets, RefreshScheduler& scheduler) {
    showSuccess(translate("order_status_checking"));
    OrderStatusPoll* poll = mainFrameOrderPoll(home);
    // The poll is built once, so once it exists, the targets and scheduler passed to later calls
    // are not used.
    if (!poll) poll = createMainFramePoll(home, std::move(targets), scheduler);
    // Restarts the full budget even when a poll is already running.
    poll->start();
}

void cancelOrderStatusTimer(HomeFlags& home) {
    // Does nothing when no main-frame poll has been created yet.
    if (OrderStatusPoll* poll = mainFrameOrderPoll(home)) poll->stop();
}

} // namespace kivo
