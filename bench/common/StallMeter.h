#pragma once

// The UI thread's stalls, two ways: the longest gap between ticks of a 1 ms timer (what a user
// sees, including the time other processes had the core), and the longest processor time the
// thread spends on one event (what is ours alone, on a shared machine the fairer figure).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace kivo::bench {

inline qint64 threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// An application that times the processor time of each outermost event while `measuring`.
// BENCH_TRACE lists the events over 4 ms.
template <class Base>
class EventTimingApplication : public Base {
public:
    using Base::Base;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool counted = depth_++ == 0 && measuring;
        const int type = event->type();
        const QByteArray receiverClass = counted ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        const qint64 start = counted ? threadCpuMicros() : 0;
        const bool result = Base::notify(receiver, event);
        --depth_;
        if (counted) {
            const qint64 spent = threadCpuMicros() - start;
            if (qEnvironmentVariableIsSet("BENCH_TRACE") && spent > 4000)
                std::printf("  event %d to %s: %.1f ms of processor time\n", type, receiverClass.constData(),
                            double(spent) / 1000.0);
            longestEventCpu = std::max(longestEventCpu, spent);
        }
        return result;
    }
    static EventTimingApplication* self() { return static_cast<EventTimingApplication*>(QCoreApplication::instance()); }
    bool measuring = false;
    qint64 longestEventCpu = 0;

private:
    int depth_ = 0;
};

// The longest gap between ticks of a 1 ms timer is the longest stall of the event loop.
class StallMeter {
public:
    explicit StallMeter(std::function<void(double)> trace = {})
        : trace_(std::move(trace)) {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 gap = sinceTick_.nsecsElapsed() / 1000;
            gaps_.push_back(gap);
            if (trace_ && gap > 8000) trace_(double(gap) / 1000.0);
            sinceTick_.restart();
        });
    }
    void start() {
        gaps_.clear();
        sinceTick_.start();
        ticker_.start(1);
    }
    void stop() {
        ticker_.stop();
        std::sort(gaps_.begin(), gaps_.end());
    }
    double longestMs() const { return gaps_.empty() ? 0.0 : double(gaps_.back()) / 1000.0; }
    double percentileMs(int p) const {
        return gaps_.empty() ? 0.0 : double(gaps_[gaps_.size() * std::size_t(p) / 100]) / 1000.0;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    std::vector<qint64> gaps_;
    std::function<void(double)> trace_;
};

} // namespace kivo::bench
