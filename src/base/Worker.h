#pragma once

// Work handed to Qt's thread pool, and its result handed back, with the order of both hand-offs
// marked for ThreadSanitizer (base/Sanitizer.h): the pool's queue and the future's state are Qt's,
// which the sanitizer cannot see into. Every pool start of the client goes through startOnWorker.
//
// The result comes back through a slot of our own, not through the future's result store: the
// store is filled after the function returns, past the last point where the worker can mark it.
// What the function throws is rethrown to the awaiting side as it was thrown.

#include "base/Sanitizer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kivo {

namespace detail {

template <typename T> struct WorkerSlot {
    std::optional<T> result;
    std::exception_ptr error;
    bool ran = false;
};

template <> struct WorkerSlot<void> {
    std::exception_ptr error;
    bool ran = false;
};

// What the pool runs. Each construction takes its source's mark and marks the new object, so the
// copy the pool's task holds is marked after everything the starting thread wrote, and a copy the
// worker makes of it (Qt's task moves the function before it calls it) reads it after the mark.
template <typename T, typename Fn> class WorkerCall {
public:
    WorkerCall(Fn fn, std::shared_ptr<WorkerSlot<T>> slot)
        : fn_(std::move(fn))
        , slot_(std::move(slot)) {
        sanitizer::handOff(this);
    }
    WorkerCall(WorkerCall&& other) noexcept(std::is_nothrow_move_constructible_v<Fn>)
        : fn_((sanitizer::takeOver(&other), std::move(other.fn_)))
        , slot_(std::move(other.slot_)) {
        sanitizer::handOff(this);
    }
    WorkerCall(const WorkerCall& other)
        : fn_((sanitizer::takeOver(&other), other.fn_))
        , slot_(other.slot_) {
        sanitizer::handOff(this);
    }
    // Destroyed where it ran, or unrun where it was made; either way after the mark.
    ~WorkerCall() { sanitizer::takeOver(this); }
    WorkerCall& operator=(const WorkerCall&) = delete;
    WorkerCall& operator=(WorkerCall&&) = delete;

    void operator()() {
        sanitizer::takeOver(this);
        WorkerSlot<T>& slot = *slot_;
        try {
            if constexpr (std::is_void_v<T>)
                std::invoke(std::move(fn_));
            else
                slot.result.emplace(std::invoke(std::move(fn_)));
        } catch (...) {
            slot.error = std::current_exception();
        }
        slot.ran = true;
        sanitizer::handOff(&slot);
        sanitizer::handOff(this); // for whichever thread drops the pool's task
    }

private:
    Fn fn_;
    std::shared_ptr<WorkerSlot<T>> slot_;
};

} // namespace detail

// A running (or finished) worker function. Awaitable once for its result; waitForFinished() blocks.
// A default-constructed one is not valid; awaiting one of `void` returns at once.
template <typename T> class WorkerResult {
public:
    WorkerResult() = default;
    WorkerResult(QFuture<void> future, std::shared_ptr<detail::WorkerSlot<T>> slot)
        : future_(std::move(future))
        , slot_(std::move(slot)) {}

    bool isValid() const { return slot_ != nullptr; }
    bool isFinished() const { return !slot_ || future_.isFinished(); }

    // Blocks until the function has ended (or runs it here if no worker has taken it yet).
    void waitForFinished() {
        if (!slot_) return;
        future_.waitForFinished();
        sanitizer::takeOver(slot_.get());
    }

    // The function's result, or what it threw; once.
    T take() {
        if (!slot_) {
            if constexpr (std::is_void_v<T>)
                return;
            else
                throw std::logic_error("no worker function was started");
        }
        waitForFinished();
        const auto slot = std::exchange(slot_, nullptr);
        future_ = QFuture<void>();
        if (slot->error) std::rethrow_exception(slot->error);
        if (!slot->ran) throw std::runtime_error("the thread pool dropped the worker function");
        if constexpr (!std::is_void_v<T>) return std::move(*slot->result);
    }

    bool await_ready() const noexcept { return isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        // Resumed from the awaiting thread's event loop once the pool reports the end.
        auto* watcher = new QFutureWatcher<void>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, awaiting] {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(future_);
    }
    T await_resume() { return take(); }

private:
    QFuture<void> future_;
    std::shared_ptr<detail::WorkerSlot<T>> slot_;
};

// Runs fn(args...) on Qt's global thread pool; the arguments are copied (or moved) first.
template <typename Fn, typename... Args> auto startOnWorker(Fn&& fn, Args&&... args) {
    using Result = std::invoke_result_t<std::decay_t<Fn>, std::decay_t<Args>...>;
    auto call = [fn = std::forward<Fn>(fn), ... args = std::forward<Args>(args)]() mutable -> Result {
        return std::invoke(std::move(fn), std::move(args)...);
    };
    auto slot = std::make_shared<detail::WorkerSlot<Result>>();
    detail::WorkerCall<Result, decltype(call)> task(std::move(call), slot);
    return WorkerResult<Result>(QtConcurrent::run(std::move(task)), std::move(slot));
}

} // namespace kivo
