#pragma once

#include "engine/GroupFlags.h"
#include "engine/LatencyProbe.h"
#include "engine/NodeOptimizer.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class QThread;

namespace kivo::test {

// The JSON text stored under a preference key, parsed; null when absent.
Json storedJson(const char* key);

// The nodes page's optimization fields as plain values, with what the flow wrote recorded.
class RecordedFields : public QObject, public OptimizationFields {
public:
    explicit RecordedFields(int groupCount = 0) { groups.reset(groupCount); }

    QObject* fieldsObject() override { return this; }
    bool optimizing() const override { return optimizing_; }
    void setOptimizing(bool v) override { optimizing_ = v; }
    QString optimizingGroupKey() const override { return key_; }
    void setOptimizingGroupKey(const QString& v) override { key_ = v; }
    int optimizingGroupIndex() const override { return index_; }
    void setOptimizingGroupIndex(int v) override { index_ = v; }
    bool setGroupOptimizing(int i, bool v) override {
        const bool inside = groups.set(i, v);
        if (inside && v) flaggedGroups << i;
        return inside;
    }
    QString statusText() const override { return status_; }
    void setStatusText(const QString& v) override;
    int candidateTotal() const override { return total_; }
    void setCandidateTotal(int v) override { total_ = v; }
    int candidateDone() const override { return done_; }
    void setCandidateDone(int v) override { done_ = v; }
    bool cancelRequested() const override { return cancel_; }
    void setCancelRequested(bool v) override { cancel_ = v; }
    int countdown() const override { return countdown_; }
    void setCountdown(int v) override;
    bool speedTestRunning() const override { return speedTest_; }
    void setSpeedTestRunning(bool v) override { speedTest_ = v; }
    double baselineMBps() const override { return baseline_; }
    void setBaselineMBps(double v) override { baseline_ = v; }
    void setOptimizeRecords(Json r) override { records = std::move(r); }
    void rebuild() override { ++rebuilds; }

    GroupFlags groups;
    QList<int> flaggedGroups;
    // Each status as it was set, and each countdown value with the status it was set under.
    QStringList statuses;
    QList<std::pair<QString, int>> countdowns;
    Json records = Json::object();
    int rebuilds = 0;
    // Called after each status change.
    std::function<void(const QString&)> onStatus;

private:
    bool optimizing_ = false;
    QString key_;
    int index_ = -1;
    QString status_;
    int total_ = 0;
    int done_ = 0;
    bool cancel_ = false;
    int countdown_ = 60;
    bool speedTest_ = false;
    double baseline_ = 0;
};

// A latency probe for connects made on worker threads: per address a connect time (none: a
// failure), taking that long on the clock seam. Counts the connects in flight and the threads they
// ran on. Installed for its lifetime.
class ThreadedProbe : public LatencyProbe {
public:
    ThreadedProbe();
    ~ThreadedProbe() override;
    ThreadedProbe(const ThreadedProbe&) = delete;
    ThreadedProbe& operator=(const ThreadedProbe&) = delete;

    // A connect of `connectMs` (the latency read is half of it); none: every try fails at once.
    void script(const QString& host, std::optional<qint64> connectMs);
    // Called (on the worker's thread) at the start of every connect.
    void setOnConnect(std::function<void(const QString& host)> fn);

    QCoro::Task<std::optional<qint64>> connectTime(QString host, int port) override;

    int maxInFlight() const;
    // Hosts in the order their connects started, and each start's and end's place in one sequence.
    QStringList calls() const;
    QHash<QString, int> firstStart() const;
    QHash<QString, int> lastEnd() const;
    QSet<QThread*> threads() const;
    QSet<int> ports() const;

private:
    mutable QMutex mutex_;
    QHash<QString, std::optional<qint64>> scripts_;
    std::function<void(const QString&)> onConnect_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    int sequence_ = 0;
    QStringList calls_;
    QHash<QString, int> firstStart_;
    QHash<QString, int> lastEnd_;
    QSet<QThread*> threads_;
    QSet<int> ports_;
};

} // namespace kivo::test
