#pragma once

#include "base/Json.h"
#include "engine/GroupFlags.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kivo {

// How far the optimization of a group has come, as the nodes page's panels show it: the running
// flag, each group's flag, the step's text, the candidates tested, the speed test's countdown and
// baseline, the stop request, and the stored speed records. The optimizer owns it and writes it;
// the nodes page sizes the group flags and reads the records in at its start, and binds the rest.
class OptimizationProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool optimizing READ optimizing NOTIFY optimizingChanged)
    Q_PROPERTY(QVariantList optimizingGroups READ optimizingGroupsValue NOTIFY optimizingGroupsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(int candidateTotal READ candidateTotal NOTIFY candidateTotalChanged)
    Q_PROPERTY(int candidateDone READ candidateDone NOTIFY candidateDoneChanged)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY cancelRequestedChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(bool speedTestRunning READ speedTestRunning NOTIFY speedTestRunningChanged)
    Q_PROPERTY(double baselineMBps READ baselineMBps NOTIFY baselineMBpsChanged)
    Q_PROPERTY(QVariantMap optimizeRecords READ optimizeRecordsValue NOTIFY optimizeRecordsChanged)
public:
    static constexpr int kCountdownStart = 60;

    using QObject::QObject;

    bool optimizing() const { return optimizing_; }
    void setOptimizing(bool v);
    const GroupFlags& optimizingGroups() const { return optimizingGroups_; }
    void setOptimizingGroups(GroupFlags flags);
    // Bounds-checked: false outside the groups (nothing changed).
    bool setGroupOptimizing(int groupIndex, bool v);
    QVariantList optimizingGroupsValue() const { return optimizingGroups_.toVariantList(); }
    // The region and group the running flow works on.
    QString optimizingGroupKey() const { return optimizingGroupKey_; }
    void setOptimizingGroupKey(const QString& v) { optimizingGroupKey_ = v; }
    int optimizingGroupIndex() const { return optimizingGroupIndex_; }
    void setOptimizingGroupIndex(int v) { optimizingGroupIndex_ = v; }
    QString statusText() const { return statusText_; }
    void setStatusText(const QString& v);
    int candidateTotal() const { return candidateTotal_; }
    void setCandidateTotal(int v);
    int candidateDone() const { return candidateDone_; }
    void setCandidateDone(int v);
    bool cancelRequested() const { return cancelRequested_; }
    void setCancelRequested(bool v);
    int countdown() const { return countdown_; }
    void setCountdown(int v);
    bool speedTestRunning() const { return speedTestRunning_; }
    void setSpeedTestRunning(bool v);
    double baselineMBps() const { return baselineMBps_; }
    void setBaselineMBps(double v);
    // Region code -> its speed record; anything but an object counts as none.
    const Json& optimizeRecords() const { return optimizeRecords_; }
    void setOptimizeRecords(Json records);
    QVariantMap optimizeRecordsValue() const;

    // The page that showed it went away (a sign-out): every value is back at its start, and the
    // flow that was running writes no more and ends at its next look.
    void abandonRun();
    // Counts the abandoned runs; a flow keeps the number it started under.
    int run() const { return run_; }

signals:
    void optimizingChanged();
    void optimizingGroupsChanged();
    void statusTextChanged();
    void candidateTotalChanged();
    void candidateDoneChanged();
    void cancelRequestedChanged();
    void countdownChanged();
    void speedTestRunningChanged();
    void baselineMBpsChanged();
    void optimizeRecordsChanged();
    // The flow's node load has ended: the nodes page reads everything again.
    void nodesReloaded();

private:
    bool optimizing_ = false;
    GroupFlags optimizingGroups_;
    QString optimizingGroupKey_;
    int optimizingGroupIndex_ = -1;
    QString statusText_;
    int candidateTotal_ = 0;
    int candidateDone_ = 0;
    bool cancelRequested_ = false;
    int countdown_ = kCountdownStart;
    bool speedTestRunning_ = false;
    double baselineMBps_ = 0;
    Json optimizeRecords_ = Json::object();
    int run_ = 0;
};

} // namespace kivo
