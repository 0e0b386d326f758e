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

// What the flow wrote into an optimizer's progress, recorded as it changed. Sizes the group flags
// at its making.
class RecordedProgress : public QObject {
public:
    explicit RecordedProgress(OptimizationProgress& progress, int groupCount = 0);

    QList<int> flaggedGroups;
    // Each status as it was set, and each countdown value with the status it was set under.
    QStringList statuses;
    QList<std::pair<QString, int>> countdowns;
    Json records = Json::object();
    // The node loads' ends the flow told the page of.
    int rebuilds = 0;

private:
    GroupFlags groups_;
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
