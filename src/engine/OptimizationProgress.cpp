/*
 * Setters for the optimizer's progress state: each notifying property is written through
 * setIfChanged with its own change signal, while the group key and index are plain fields with no
 * signal. abandonRun bumps the run counter and puts every field back to its initial value.
 */
#include "engine/OptimizationProgress.h"

#include "base/SetIfChanged.h"
#include "data/JsonVariant.h"

namespace kivo {

void OptimizationProgress::setOptimizing(bool v) {
    setIfChanged(this, optimizing_, v, &OptimizationProgress::optimizingChanged);
}
void OptimizationProgress::setOptimizingGroups(GroupFlags flags) {
    setIfChanged(this, optimizingGroups_, std::move(flags), &OptimizationProgress::optimizingGroupsChanged);
}
// When the flag already equals v no signal is sent, but the result still reports whether the index
// lies inside the groups, so an out-of-range index whose at() value matches v yields false as
// well.
bool OptimizationProgress::setGroupOptimizing(int groupIndex, bool v) {
    if (optimizingGroups_.at(groupIndex) == v)
        return groupIndex >= 0 && groupIndex < optimizingGroups_.size();
    if (!optimizingGroups_.set(groupIndex, v)) return false;
    emit optimizingGroupsChanged();
    return true;
}
void OptimizationProgress::setStatusText(const QString& v) {
    setIfChanged(this, statusText_, v, &OptimizationProgress::statusTextChanged);
}
void OptimizationProgress::setCandidateTotal(int v) {
    setIfChanged(this, candidateTotal_, v, &OptimizationProgress::candidateTotalChanged);
}
void OptimizationProgress::setCandidateDone(int v) {
    setIfChanged(this, candidateDone_, v, &OptimizationProgress::candidateDoneChanged);
}
void OptimizationProgress::setCancelRequested(bool v) {
    setIfChanged(this, cancelRequested_, v, &OptimizationProgress::cancelRequestedChanged);
}
void OptimizationProgress::setCountdown(int v) {
    setIfChanged(this, countdown_, v, &OptimizationProgress::countdownChanged);
}
void OptimizationProgress::setSpeedTestRunning(bool v) {
    setIfChanged(this, speedTestRunning_, v, &OptimizationProgress::speedTestRunningChanged);
}
void OptimizationProgress::setBaselineMBps(double v) {
    setIfChanged(this, baselineMBps_, v, &OptimizationProgress::baselineMBpsChanged);
}
void OptimizationProgress::setOptimizeRecords(Json records) {
    // Keeps optimizeRecords_ an object: a null, array or scalar becomes {}.
    if (!records.is_object()) records = Json::object();
    setIfChanged(this, optimizeRecords_, std::move(records), &OptimizationProgress::optimizeRecordsChanged);
}
QVariantMap OptimizationProgress::optimizeRecordsValue() const {
    return jsonToVariantMap(optimizeRecords_);
}

void OptimizationProgress::abandonRun() {
    // Bumped first, so a flow holding the earlier run() number sees the mismatch at its next
    // check.
    ++run_;
    setOptimizing(false);
    setOptimizingGroups({});
    optimizingGroupKey_.clear();
    optimizingGroupIndex_ = -1;
    setStatusText({});
    setCandidateTotal(0);
    setCandidateDone(0);
    setCancelRequested(false);
    // Back to kCountdownStart (60), not to zero.
    setCountdown(kCountdownStart);
    setSpeedTestRunning(false);
    setBaselineMBps(0);
    setOptimizeRecords(Json::object());
}

} // namespace kivo
