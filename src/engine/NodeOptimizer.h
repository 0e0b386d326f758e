#pragma once

// The optimized node of a region: the backend's alternative addresses for the region, the ten with
// the shortest connect, a baseline from the speed-test network, then a download through each kept
// address until one beats 80 % of the baseline. The chosen address is stored per region code; the
// node load that ends the flow clones the region's nodes with it.

#include "base/Json.h"
#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "engine/OptimizationProgress.h"
#include "engine/SpeedTest.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

class ApiClient;
class NodeService;
struct InstallSettings;

// The steps of the flow that reach outside the client; by default the backend, the speed-test
// network and the node service. Tests put their own in.
struct OptimizerSteps {
    std::function<QCoro::Task<QStringList>(QString englishName)> fetchOptimizeIps;
    std::function<QCoro::Task<double>()> measureBaselineSpeed;
    std::function<QCoro::Task<>(bool force)> loadNodes;
    std::function<void()> rebuildHomeView;
    // The client of the download test and the speed test.
    NetworkMaker makeNetwork;
};

class NodeOptimizer : public QObject {
    Q_OBJECT
public:
    struct Targets {
        QPointer<AppController> app;
        QPointer<ServerController> servers;
        QPointer<NodeService> nodes;
        QPointer<ApiClient> client;
    };
    // From the installation's settings: the test file and the speed-test network's addresses.
    struct Addresses {
        QUrl downloadTestFile;
        QUrl speedTestConfig;
        QUrl speedTestServers;
        static Addresses from(const InstallSettings& settings);
    };

    static constexpr int kCandidateBatch = 30;
    static constexpr int kKeptCandidates = 10;
    static constexpr int kCandidateSlowMs = 1000;
    static constexpr int kCountdownSecs = 60;
    static constexpr std::chrono::milliseconds kCountdownTick{1000};

    NodeOptimizer(Targets targets, Addresses addresses, QObject* parent = nullptr);

    OptimizerSteps& steps() { return steps_; }
    const Addresses& addresses() const { return addresses_; }
    // What the flow has come to; the nodes page's panels bind it.
    OptimizationProgress& progress() { return progress_; }

    // The group's optimization button: refusals while another optimization, a latency test or a
    // connection runs; the running group's button asks it to stop; otherwise the flow is started
    // (not awaited).
    void onOptimizeNodeTapped(int groupIndex, QString groupKey);
    // Its awaited form.
    QCoro::Task<> optimizeGroup(int groupIndex, QString groupKey);
    // The flow for progress().optimizingGroupKey(); returns when it has ended, its progress reset.
    QCoro::Task<> runNodeOptimization();
    bool running() const { return running_; }

    QCoro::Task<QStringList> fetchOptimizeIps(QString englishName);
    // Up to 10 addresses below 1000 ms, fastest first, in batches of 30 workers; empty when the
    // cancel flag was set at the start of a batch.
    QCoro::Task<QStringList> pingCandidateIps(QStringList ips);
    // MB/s.
    QCoro::Task<double> measureBaselineSpeed();
    // The first address whose interval beats the threshold, else the fastest one; none when none
    // delivered a measured interval or the cancel flag was seen. Stores the region's record.
    QCoro::Task<std::optional<QString>> pickFastestDownloadIp(QStringList ips, double thresholdMBps);

    // The addresses to test: the stored one of the region first, each address once, only IP
    // literals (anything else from the backend could change where the request goes).
    static QStringList candidateList(QStringList fetched, const QString& stored);
    // The region's record: speed and baseline in Mbit/s with 2 decimals, and the time.
    static Json speedRecord(double speedMBps, double thresholdMBps, qint64 nowMs);

private:
    // The progress while the run it was started under lasts; null once the run was abandoned.
    class Guard;
    QCoro::Task<> runSteps(Guard g, QString key);
    void startCountdown(Guard g);
    void stopCountdown();
    void finish(Guard g);
    QCoro::Task<> storeRecord(QString key, double speedMBps, double thresholdMBps);

    Targets t_;
    Addresses addresses_;
    OptimizerSteps steps_;
    OptimizationProgress progress_;
    bool running_ = false;
    QPointer<QTimer> countdownTimer_;
};

} // namespace kivo
