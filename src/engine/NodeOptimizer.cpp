/*
 * Runs the per-region node optimization behind a button. It fetches candidate addresses for the
 * region, pings them in batches, measures a baseline download speed, then download-tests
 * candidates until one beats a threshold. It stores the winner and its speed record in
 * preferences, reloads the nodes and selects the region's optimized node. The shared state lives
 * in OptimizationProgress. Each coroutine holds a Guard and a QPointer to itself, and checks both
 * after each await so an abandoned run stops writing. The steps_ hooks, when set, replace the
 * network-facing steps.
 */
#include "engine/NodeOptimizer.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/BackendApi.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/CandidateDownload.h"
#include "engine/CandidatePing.h"
#include "engine/NodeService.h"
#include "engine/RegionEnglishNames.h"
#include "engine/SpeedTest.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSet>
#include <algorithm>
#include <memory>

namespace kivo {
namespace {

QString word(const char* k) {
    return translate(QString::fromLatin1(k));
}

} // namespace

// Ties a coroutine to one run of the progress object. It snapshots run() at construction and turns
// false once the object is destroyed or run() moves on. get() then returns null, so late writes go
// nowhere.
class NodeOptimizer::Guard {
public:
    explicit Guard(OptimizationProgress& progress)
        : progress_(&progress)
        , object_(&progress)
        , run_(progress.run()) {}
    OptimizationProgress* get() const { return *this ? progress_ : nullptr; }
    explicit operator bool() const { return object_ && object_->run() == run_; }
    // An abandoned run counts as a stop.
    bool cancelled() const { return !*this || progress_->cancelRequested(); }

private:
    OptimizationProgress* progress_;
    QPointer<OptimizationProgress> object_;
    int run_;
};

NodeOptimizer::Addresses NodeOptimizer::Addresses::from(const InstallSettings& settings) {
    return {QUrl(settings.downloadTestUrl), QUrl(settings.speedTestConfigUrl),
            QUrl(settings.speedTestServersUrl)};
}

NodeOptimizer::NodeOptimizer(Targets targets, Addresses addresses, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets))
    , addresses_(std::move(addresses)) {}

// ---- the button ----

void NodeOptimizer::onOptimizeNodeTapped(int groupIndex, QString groupKey) {
    OptimizationProgress& p = progress_;
    // running_ stays true until finish, so a run whose progress was already reset still blocks a
    // new one.
    if (p.optimizing() || running_) {
        // An abandoned run may still be winding down: it counts as another region's.
        if (p.optimizing() && groupKey == p.optimizingGroupKey())
            p.setCancelRequested(true);
        else
            showError(word("speed_test_reject_in_progress"));
        return;
    }
    // The checks go in order (busy, latency test, VPN connected), and only the first refusal is
    // shown.
    if (t_.servers && t_.servers->latencyTestRunning()) {
        showError(word("speed_test_reject_ping_loading"));
        return;
    }
    if (t_.app && t_.app->connected()) {
        showError(word("speed_test_reject_vpn_connected"));
        return;
    }
    // The run is detached, so the tap handler returns at once.
    spawn(optimizeGroup(groupIndex, std::move(groupKey)), QStringLiteral("optimizeGroup"));
}

QCoro::Task<> NodeOptimizer::optimizeGroup(int groupIndex, QString groupKey) {
    // The Guard is created before the key and index are set, so it captures the run that these
    // settings belong to.
    Guard g(progress_);
    progress_.setOptimizingGroupKey(groupKey);
    progress_.setOptimizingGroupIndex(groupIndex);
    // The per-group flag is cleared only if this run still owns the progress object.
    progress_.setGroupOptimizing(groupIndex, true);
    co_await runNodeOptimization();
    // A regrouping may have shortened the flags meanwhile: the write is bounds-checked.
    if (auto* f = g.get()) f->setGroupOptimizing(groupIndex, false);
}

// ---- the flow ----

QCoro::Task<> NodeOptimizer::runNodeOptimization() {
    QPointer<NodeOptimizer> self(this);
    Guard g(progress_);
    running_ = true;
    progress_.setOptimizing(true);
    // Resetting the stop flag keeps a stop meant for an earlier run from cancelling this one.
    progress_.setCancelRequested(false);
    progress_.setCountdown(kCountdownSecs);
    // The key is read once, and every later step uses k even if the progress object's key changes.
    const QString k = progress_.optimizingGroupKey();
    try {
        co_await runSteps(g, k);
    } catch (const std::exception& e) {
        logError(QStringLiteral("节点优化失败: %1").arg(QString::fromUtf8(e.what())), lcEngine());
        showError(word("optimization_failed"));
    } catch (...) {
        logError(QStringLiteral("节点优化失败"), lcEngine());
        showError(word("optimization_failed"));
    }
    // finish also runs after an exception, so the idle state comes back on failure. It is skipped
    // only when the optimizer itself is gone.
    if (self) finish(g);
}

// Each return is a quiet end or a failure already shown; the caller's final step follows.
QCoro::Task<> NodeOptimizer::runSteps(Guard g, QString k) {
    QPointer<NodeOptimizer> self(this);
    const auto failed = [] { showError(word("optimization_failed")); };
    // gone covers the optimizer's lifetime and the run's ownership. g.cancelled() adds the user's
    // stop on top of that.
    const auto gone = [&] { return !self || !g; };

    g.get()->setStatusText(word("fetching_ips"));
    const QString english = regionEnglishName(k);
    // Without an English name there is nothing to fetch, so this is logged and shown as a failure.
    if (english.isEmpty()) {
        logError(QStringLiteral("没有地区 %1 的英文名").arg(k), lcEngine());
        failed();
        co_return;
    }
    const QStringList fetched = co_await fetchOptimizeIps(english);
    // A stop is noticed only after the fetch completes; the fetch itself is not interrupted.
    if (gone() || g.cancelled()) co_return;
    if (fetched.isEmpty()) {
        logInfo(lcEngine()) << "no optimized addresses for" << k;
        failed();
        co_return;
    }

    // The region's address of the last run is measured again among the new ones.
    Json stored = co_await getJsonMapPreference(pref::OPTIMIZE_IPS);
    // The stored map is keyed by region code. A missing or non-string entry means there is no
    // previous address.
    if (gone()) co_return;
    const auto storedIp = stored.find(k.toStdString());
    const QString previous = storedIp != stored.end() && storedIp->is_string()
                                 ? QString::fromStdString(storedIp->get<std::string>())
                                 : QString();
    // The previous address is prepended before deduplication, so it is measured even when the
    // fetch no longer lists it.
    const QStringList candidates = candidateList(fetched, previous);

    g.get()->setStatusText(word("delay_testing"));
    const QStringList kept = co_await pingCandidateIps(candidates);
    if (gone() || g.cancelled()) co_return;

    // The total is the kept list, the same list pickFastestDownloadIp walks while it advances
    // candidateDone.
    g.get()->setCandidateTotal(int(kept.size()));
    g.get()->setCandidateDone(0);
    logInfo(lcEngine()) << "optimization of" << k << ":" << kept.size() << "of" << candidates.size()
                        << "addresses answered below" << kCandidateSlowMs
                        << "ms:" << kept.join(QLatin1Char(' '));
    if (kept.isEmpty()) {
        failed();
        co_return;
    }

    g.get()->setStatusText(word("speed_testing"));
    g.get()->setSpeedTestRunning(true);
    startCountdown(g);
    const double baseline = co_await measureBaselineSpeed();
    if (gone()) co_return;
    g.get()->setBaselineMBps(baseline);
    // An exact match with the fallback constant means the baseline measurement fell back. The
    // notice is shown, but the run continues with that value.
    if (baseline == kBaselineFallbackMBps) showSuccess(word("speed_test_connect_timeout"));
    stopCountdown();
    g.get()->setSpeedTestRunning(false);
    // The stop is checked only after the countdown and the speed-test flag are cleared, so the
    // progress never stays in the speed-test state.
    if (g.cancelled()) co_return;

    g.get()->setStatusText(word("node_selecting"));
    // The threshold is 80% of the baseline: for example, 10 MB/s gives 8 MB/s.
    // pickFastestDownloadIp then caps it at kMaxThresholdMBps.
    const double threshold = baseline * 0.8;
    logInfo(lcEngine()) << "baseline" << baseline << "MB/s, threshold" << downloadThreshold(baseline)
                        << "MB/s";
    const std::optional<QString> chosen = co_await pickFastestDownloadIp(kept, threshold);
    if (gone() || g.cancelled()) co_return;

    logInfo(lcEngine()) << "optimized address of" << k << ":" << chosen.value_or(QStringLiteral("none"));
    if (!chosen) {
        failed();
    } else {
        // The address map is updated in memory and written without awaiting. The speed record was
        // already stored by pickFastestDownloadIp.
        stored[k.toStdString()] = chosen->toStdString();
        spawn(setJsonPreference(pref::OPTIMIZE_IPS, stored), QStringLiteral("store OPTIMIZE_IPS"));
        g.get()->setStatusText(word("list_updating"));
        // The reload is awaited so the groups read below already reflect the new address.
        if (steps_.loadNodes)
            co_await steps_.loadNodes(true);
        else if (t_.nodes)
            co_await t_.nodes->loadNodes(true);
        if (gone()) co_return;
        emit g.get()->nodesReloaded();
        showSuccess(word("optimization_success"));
    }

    // The region's group in the groups as they are now: a regrouping may have moved it, and when
    // it is gone the selection stays.
    if (t_.servers && t_.app) {
        const NodeGroupMap& groups = t_.servers->groups();
        const auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == k; });
        if (group != groups.end()) {
            const QString marker = word("optimized_node");
            const QStringList& nodes = group->second;
            const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const QString& n) {
                // An empty marker would match every name, so it matches none. With no match, the
                // group's first node is selected.
                return !marker.isEmpty() && n.contains(marker);
            });
            t_.app->setSelectedGroupIndex(int(group - groups.begin()));
            t_.app->setSelectedNodeIndex(node == nodes.end() ? 0 : int(node - nodes.begin()));
        } else {
            logInfo(lcEngine()) << "group" << k << "is gone after the node load; the selection stays";
        }
    }
    // This runs after a failed pick as well, so the records and the home view refresh either way.
    const Json records = co_await getJsonMapPreference(pref::OPTIMIZE_IPS_DATA);
    if (gone()) co_return;
    g.get()->setOptimizeRecords(records);
    if (steps_.rebuildHomeView)
        steps_.rebuildHomeView();
    else if (t_.nodes)
        emit t_.nodes->homeViewStale();
}

void NodeOptimizer::startCountdown(Guard g) {
    stopCountdown();
    // The tick holds its own Guard copy, so it stops changing the countdown once the run is over.
    // It also never goes below 0.
    countdownTimer_ = Clock::periodic(kCountdownTick, this, [g] {
        if (auto* f = g.get(); f && f->countdown() > 0) f->setCountdown(f->countdown() - 1);
    });
}

void NodeOptimizer::stopCountdown() {
    if (countdownTimer_) {
        countdownTimer_->stop();
        countdownTimer_->deleteLater();
    }
    // The pointer is cleared in every case, so a second stop finds nothing to do.
    countdownTimer_.clear();
}

void NodeOptimizer::finish(Guard g) {
    // running_ is always reset, but the progress fields are reset only while this run still owns
    // them.
    stopCountdown();
    running_ = false;
    if (auto* f = g.get()) {
        f->setOptimizing(false);
        f->setCancelRequested(false);
        f->setCountdown(kCountdownSecs);
        f->setSpeedTestRunning(false);
    }
}

// ---- the steps ----

QCoro::Task<QStringList> NodeOptimizer::fetchOptimizeIps(QString englishName) {
    if (steps_.fetchOptimizeIps) co_return co_await steps_.fetchOptimizeIps(std::move(englishName));
    // Throwing here reaches runNodeOptimization's catch, which logs the error and shows it as a
    // failure.
    if (!t_.client) throw std::runtime_error("no API client");
    co_return co_await ServerApi(t_.client).fetchOptimizeIps(std::move(englishName));
}

QCoro::Task<QStringList> NodeOptimizer::pingCandidateIps(QStringList ips) {
    QPointer<NodeOptimizer> self(this);
    Guard g(progress_);
    QList<CandidatePing> kept;
    // n addresses give ceil(n / kCandidateBatch) batches, and mid clips the last one. A stop is
    // checked only between batches.
    for (qsizetype start = 0; start < ips.size(); start += kCandidateBatch) {
        if (g.cancelled()) co_return QStringList();
        const QList<CandidatePing> answers =
            co_await pingOnWorkers(ips.mid(start, kCandidateBatch), kCandidatePort);
        if (!self) co_return QStringList();
        for (const CandidatePing& a : answers)
            if (a.ping < kCandidateSlowMs) kept << a;
    }
    // The stable sort keeps equal pings in the order they were collected. Then at most
    // kKeptCandidates addresses go on.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.ping < b.ping; });
    QStringList out;
    for (const CandidatePing& a : kept.mid(0, kKeptCandidates))
        out << a.ip;
    co_return out;
}

QCoro::Task<double> NodeOptimizer::measureBaselineSpeed() {
    if (steps_.measureBaselineSpeed) co_return co_await steps_.measureBaselineSpeed();
    SpeedTestClient client(addresses_.speedTestConfig, addresses_.speedTestServers, steps_.makeNetwork);
    co_return co_await kivo::measureBaselineSpeed(client);
}

QCoro::Task<std::optional<QString>> NodeOptimizer::pickFastestDownloadIp(QStringList ips,
                                                                         double thresholdMBps) {
    QPointer<NodeOptimizer> self(this);
    Guard g(progress_);
    const QString k = progress_.optimizingGroupKey();
    const double threshold = std::min(thresholdMBps, kMaxThresholdMBps);
    DownloadBest best;
    // One client for every address; it is deleted only once control is back in the event loop.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network(
        steps_.makeNetwork ? steps_.makeNetwork() : new QNetworkAccessManager,
        [](QNetworkAccessManager* n) { n->deleteLater(); });
    network->setProxy(QNetworkProxy::NoProxy);
    for (const QString& ip : ips) {
        if (g.cancelled()) co_return std::nullopt;
        // The counter is bumped before each try, so it shows the address under test as counted.
        g.get()->setCandidateDone(g.get()->candidateDone() + 1);
        const CandidateDownloadResult result = co_await downloadThroughAddress(
            *network, addresses_.downloadTestFile, ip, threshold, best, [g] { return g.cancelled(); });
        if (!self) co_return std::nullopt;
        logInfo(lcEngine()) << "download test" << ip << ":" << result.why << "best" << best.speed << "MB/s";
        if (result.kind == CandidateDownloadResult::Kind::Cancelled) co_return std::nullopt;
        // The first address that wins ends the search with its own speed. Otherwise the best
        // address seen overall is used, if there is one.
        if (result.kind == CandidateDownloadResult::Kind::Won) {
            co_await storeRecord(k, result.speed, threshold);
            co_return ip;
        }
    }
    if (best.address.isEmpty()) co_return std::nullopt;
    co_await storeRecord(k, best.speed, threshold);
    co_return best.address;
}

QCoro::Task<> NodeOptimizer::storeRecord(QString k, double speedMBps, double thresholdMBps) {
    // A read-modify-write of the whole records map; only this region's entry changes.
    Json records = co_await getJsonMapPreference(pref::OPTIMIZE_IPS_DATA);
    records[k.toStdString()] = speedRecord(speedMBps, thresholdMBps, Clock::nowMs());
    co_await setJsonPreference(pref::OPTIMIZE_IPS_DATA, std::move(records));
}

// Addresses are normalised with QHostAddress::toString, so two spellings of one address, such as a
// long and a compressed IPv6 form, collapse into one. Text that does not parse is logged and
// dropped.
QStringList NodeOptimizer::candidateList(QStringList fetched, const QString& stored) {
    if (!stored.isEmpty()) fetched.prepend(stored);
    QStringList out;
    QSet<QString> seen;
    for (const QString& text : fetched) {
        const QHostAddress address(text);
        if (address.isNull()) {
            logWarning(lcEngine()) << "not an address, skipped:" << text;
            continue;
        }
        const QString ip = address.toString();
        if (seen.contains(ip)) continue;
        seen.insert(ip);
        out << ip;
    }
    return out;
}

// MB/s values times 8 give Mbps. basic_speed undoes the 0.8 factor: a threshold of 8 MB/s gives a
// baseline of 10, written as "80.00". A speed of 5 MB/s gives "40.00". When the threshold was
// capped, basic_speed reflects the cap. The time is nowMs written in local time.
Json NodeOptimizer::speedRecord(double speedMBps, double thresholdMBps, qint64 nowMs) {
    const auto twoDecimals = [](double v) { return QString::number(v, 'f', 2).toStdString(); };
    return Json{
        {"speed_Mbps", twoDecimals(speedMBps * 8)},
        {"time",
         QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
        {"basic_speed", twoDecimals(thresholdMBps / 0.8 * 8)}};
}

} // namespace kivo
