#pragma once

// The UI thread's stalls, two ways: the longest gap between ticks of a 1 ms timer (what a user
// sees, including the time other processes had the core), and the longest processor time the
// thread spends on one event (what is ours alone, on a shared machine the fairer figure).
// Both also without the time the thread spent inside the proxy core's exports (CoreTime): that
// part is the core library's, not the client's.
#include "Clocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kivo::bench {

// The UI thread's time inside the core's exports, added up as each call returns (a benchmark feeds
// it from CoreLibrary's export watcher). Zero where nothing feeds it.
struct CoreTime {
    struct Export {
        int calls = 0;
        qint64 cpuMicros = 0;
        qint64 longestWallMicros = 0;
    };
    static inline qint64 cpuMicros = 0;
    static inline qint64 wallMicros = 0;
    static inline std::map<std::string, Export> byExport;

    static void add(const char* name, qint64 cpu, qint64 wall) {
        cpuMicros += cpu;
        wallMicros += wall;
        Export& e = byExport[name];
        ++e.calls;
        e.cpuMicros += cpu;
        e.longestWallMicros = std::max(e.longestWallMicros, wall);
    }
    // The exports that took a millisecond or more, longest call first: "isConfigValid 5 calls,
    // longest 612.0 ms, 2900.1 ms of processor time; ...".
    static std::string summary() {
        std::vector<std::pair<std::string, Export>> slow;
        for (const auto& [name, e] : byExport)
            if (e.longestWallMicros >= 1000) slow.emplace_back(name, e);
        std::sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) {
            return a.second.longestWallMicros > b.second.longestWallMicros;
        });
        std::string out;
        for (const auto& [name, e] : slow) {
            char line[160];
            std::snprintf(line, sizeof line, "%s%s %d calls, longest %.1f ms, %.1f ms of processor time",
                          out.empty() ? "" : "; ", name.c_str(), e.calls,
                          double(e.longestWallMicros) / 1000.0, double(e.cpuMicros) / 1000.0);
            out += line;
        }
        return out;
    }
};

// An application that times the processor time of each outermost event while `measuring`, whole
// and without the core's exports. BENCH_TRACE lists the events over 4 ms.
template <class Base>
class EventTimingApplication : public Base {
public:
    using Base::Base;
    bool notify(QObject* receiver, QEvent* event) override {
        // Other threads' events (the network's, the thread pool's) pass through here too; only the
        // UI thread's count, and only its depth is kept.
        if (QThread::currentThread() != Base::thread()) return Base::notify(receiver, event);
        const bool counted = depth_++ == 0 && measuring;
        const int type = event->type();
        const QByteArray receiverClass = counted ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        const qint64 start = counted ? threadCpuMicros() : 0;
        const qint64 coreBefore = CoreTime::cpuMicros;
        const bool result = Base::notify(receiver, event);
        --depth_;
        if (counted) {
            const qint64 spent = threadCpuMicros() - start;
            const qint64 inCore = CoreTime::cpuMicros - coreBefore;
            if (qEnvironmentVariableIsSet("BENCH_TRACE") && spent > 4000)
                std::printf("  event %d to %s: %.1f ms of processor time, %.1f ms of it in the core\n", type,
                            receiverClass.constData(), double(spent) / 1000.0, double(inCore) / 1000.0);
            longestEventCpu = std::max(longestEventCpu, spent);
            longestOwnEventCpu = std::max(longestOwnEventCpu, spent - inCore);
        }
        return result;
    }
    static EventTimingApplication* self() { return static_cast<EventTimingApplication*>(QCoreApplication::instance()); }
    bool measuring = false;
    qint64 longestEventCpu = 0;
    qint64 longestOwnEventCpu = 0; // without the time inside the core's exports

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
            longestOwnGap_ = std::max(longestOwnGap_, gap - (CoreTime::wallMicros - coreAtTick_));
            coreAtTick_ = CoreTime::wallMicros;
            if (trace_ && gap > 8000) trace_(double(gap) / 1000.0);
            sinceTick_.restart();
        });
    }
    void start() {
        gaps_.clear();
        longestOwnGap_ = 0;
        coreAtTick_ = CoreTime::wallMicros;
        sinceTick_.start();
        ticker_.start(1);
    }
    void stop() {
        ticker_.stop();
        std::sort(gaps_.begin(), gaps_.end());
    }
    double longestMs() const { return gaps_.empty() ? 0.0 : double(gaps_.back()) / 1000.0; }
    // The longest gap less the time the thread spent inside the core's exports during it.
    double longestOwnMs() const { return double(longestOwnGap_) / 1000.0; }
    double percentileMs(int p) const {
        return gaps_.empty() ? 0.0 : double(gaps_[gaps_.size() * std::size_t(p) / 100]) / 1000.0;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    std::vector<qint64> gaps_;
    qint64 longestOwnGap_ = 0;
    qint64 coreAtTick_ = 0;
    std::function<void(double)> trace_;
};

} // namespace kivo::bench
