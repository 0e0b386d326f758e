/*
 * Test doubles for the node optimizer. storedJson reads a stored preference as JSON.
 * RecordedProgress copies each change of an OptimizationProgress into public fields as its signals
 * fire. ThreadedProbe installs itself as the latency probe and answers connects from a per-host
 * script under a mutex, so worker threads can call it while the test reads its counters.
 */
#include "support/OptimizationTestKit.h"

#include "base/Clock.h"
#include "data/PreferenceStore.h"

#include <QMutexLocker>
#include <QThread>

namespace kivo::test {

Json storedJson(const char* key) {
    const auto text = prefString(QString::fromLatin1(key));
    // Parsing runs without exceptions: malformed text gives a discarded value instead of throwing,
    // and an absent key gives null.
    return text ? Json::parse(text->toStdString(), nullptr, false) : Json();
}

RecordedProgress::RecordedProgress(OptimizationProgress& progress, int groupCount) {
    // The flags are sized before any connection is made, so this sizing is not recorded. groups_
    // is the baseline that later changes are compared with.
    progress.setOptimizingGroups(GroupFlags(groupCount));
    groups_ = progress.optimizingGroups();
    OptimizationProgress* p = &progress;
    connect(p, &OptimizationProgress::statusTextChanged, this, [this, p] { statuses << p->statusText(); });
    connect(p, &OptimizationProgress::countdownChanged, this, [this, p] {
        countdowns << std::pair{p->statusText(), p->countdown()};
    });
    connect(p, &OptimizationProgress::optimizingGroupsChanged, this, [this, p] {
        // Only groups that turned on since the last change are recorded. For example, with groups_
        // {0,0,1} and now {1,0,1}, only 0 is appended.
        const GroupFlags& now = p->optimizingGroups();
        for (int i = 0; i < now.size(); ++i)
            if (now.at(i) && !groups_.at(i)) flaggedGroups << i;
        groups_ = now;
    });
    connect(p, &OptimizationProgress::optimizeRecordsChanged, this,
            [this, p] { records = p->optimizeRecords(); });
    connect(p, &OptimizationProgress::nodesReloaded, this, [this] { ++rebuilds; });
}

ThreadedProbe::ThreadedProbe() {
    installLatencyProbe(this);
}

ThreadedProbe::~ThreadedProbe() {
    // The probe uninstalls itself only if it is still the installed probe, so a probe installed
    // after this one stays in place.
    if (&latencyProbe() == this) installLatencyProbe(nullptr);
}

void ThreadedProbe::script(const QString& host, std::optional<qint64> connectMs) {
    QMutexLocker lock(&mutex_);
    scripts_.insert(host, connectMs);
}

void ThreadedProbe::setOnConnect(std::function<void(const QString&)> fn) {
    QMutexLocker lock(&mutex_);
    onConnect_ = std::move(fn);
}

QCoro::Task<std::optional<qint64>> ThreadedProbe::connectTime(QString host, int port) {
    std::optional<qint64> answer;
    // The scripted answer and the callback are copied under the lock, and the callback runs
    // outside it. This lets the callback call the probe's own locking methods without blocking on
    // the mutex.
    std::function<void(const QString&)> onConnect;
    {
        QMutexLocker lock(&mutex_);
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        calls_ << host;
        // firstStart keeps a host's first start only. sequence_ is shared by starts and ends, for
        // example: start a=0, start b=1, end a=2, end b=3.
        if (!firstStart_.contains(host)) firstStart_.insert(host, sequence_);
        ++sequence_;
        threads_.insert(QThread::currentThread());
        ports_.insert(port);
        // An unscripted host gives an empty optional, so its connect fails at once without
        // sleeping.
        answer = scripts_.value(host);
        onConnect = onConnect_;
    }
    if (onConnect) onConnect(host);
    if (answer) co_await Clock::sleepFor(std::chrono::milliseconds(*answer));
    {
        QMutexLocker lock(&mutex_);
        --inFlight_;
        // Ends overwrite earlier ones, so lastEnd holds each host's latest end.
        lastEnd_.insert(host, sequence_++);
    }
    co_return answer;
}

// Each reader returns a copy taken under the lock, so a worker can keep changing the counters
// while the test reads.
int ThreadedProbe::maxInFlight() const {
    QMutexLocker lock(&mutex_);
    return maxInFlight_;
}
QStringList ThreadedProbe::calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
}
QHash<QString, int> ThreadedProbe::firstStart() const {
    QMutexLocker lock(&mutex_);
    return firstStart_;
}
QHash<QString, int> ThreadedProbe::lastEnd() const {
    QMutexLocker lock(&mutex_);
    return lastEnd_;
}
QSet<QThread*> ThreadedProbe::threads() const {
    QMutexLocker lock(&mutex_);
    return threads_;
}
QSet<int> ThreadedProbe::ports() const {
    QMutexLocker lock(&mutex_);
    return ports_;
}

} // namespace kivo::test
