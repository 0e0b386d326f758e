// The optimized-node selection without downloads: the region names, the candidate list and its
// safe form, the interval rules of the download test, the candidate latency test on worker threads
// (scripted probe, scaled clock), and the flow's refusals, cancels and failures against the dev
// backend. The downloads themselves run inside the latency lab (tests/lab/test_node_optimization).
#include "base/Clock.h"
#include "base/CrossThread.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/CandidateDownload.h"
#include "engine/Connection.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "engine/RegionEnglishNames.h"
#include "engine/SpeedTest.h"
#include "support/DevBackend.h"
#include "support/OptimizationTestKit.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace kivo;
using namespace std::chrono_literals;
using test::RecordedProgress;
using test::storedJson;
using test::ThreadedProbe;

namespace {

// Passed to Clock::setTimeScale in every init and put back to 1.0 in cleanup, so one test's scale
// never reaches the next.
constexpr double kScale = 0.05;

// Turns the pref name constants, plain char pointers, into the QString keys the preference calls
// take.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

class TestNodeOptimizer : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    // Started once in initTestCase and kept for all tests; init resets its scripts and log instead
    // of restarting it.
    std::unique_ptr<test::DevBackend> backend_;
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<NodeOptimizer> optimizer_;
    std::unique_ptr<ThreadedProbe> probe_;
    std::unique_ptr<test::RecordedMessages> messages_;
    // Counted by the stubbed measureBaselineSpeed, so a test can tell whether the flow reached the
    // baseline step.
    int baselineCalls_ = 0;
    // Counted by the stubbed loadNodes; baselineTimeoutGoesOn expects it to stay 0.
    int loadCalls_ = 0;

    void store(const char* name, const QVariant& value) {
        // The reference capture relies on runTask returning only after the task has finished,
        // which the checks after every store also assume.
        test::runTask([&]() -> QCoro::Task<> { co_await setPreference(key(name), value); });
    }
    // The backend's candidates for every region.
    void serveIps(const Json& ips) {
        // Every getips request is answered with this list, whatever region it names.
        backend_->script({{"path", "/api/v1/optimize/getips"}, {"body", {{"data", {{"ips", ips}}}}}});
    }
    int backendCalls(const char* path) {
        int n = 0;
        // Matches by substring, so a short fragment such as "/optimize/getips" counts the full
        // "/api/v1/optimize/getips" path.
        for (const auto& entry : backend_->requestLog())
            if (entry.value("path", "").find(path) != std::string::npos) ++n;
        return n;
    }
    void run(int group, const QString& k) {
        // Drives the whole flow to its end for one group index and region key. The tap handler, by
        // contrast, starts it and returns.
        test::runTask([&]() -> QCoro::Task<> { co_await optimizer_->optimizeGroup(group, k); });
    }
    OptimizationProgress& progress() { return optimizer_->progress(); }
    // The final step's fields.
    static void verifyReset(const OptimizationProgress& f) {
        QVERIFY(!f.optimizing());
        QVERIFY(!f.cancelRequested());
        // The countdown is back at its start value of 60.
        QCOMPARE(f.countdown(), 60);
        QVERIFY(!f.speedTestRunning());
        QVERIFY(!f.optimizingGroups().any());
    }

private slots:
    // The settings come from the build directory and point the client at the local dev backend
    // with its demo data.
    void initTestCase() {
        InstallSettings settings;
        const QString settingsPath = test::buildDir() + QStringLiteral("/kivovpn-settings.json");
        QVERIFY(loadInstallSettingsFile(settingsPath, settings));
        backend_ = std::make_unique<test::DevBackend>(
            settingsPath, test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend_->isRunning());
        settings.apiBaseUrl = backend_->url(QStringLiteral("/default/kivoapi"));
        // With the test proxy cleared, the client's requests reach the dev backend directly.
        settings.testHttpProxy.clear();
        client_ = std::make_unique<ApiClient>(settings);
    }
    void init() {
        // The scale is set before the optimizer exists, so all of its clock reads see the same
        // factor.
        Clock::setTimeScale(kScale);
        backend_->reset();
        // A fresh data directory per test keeps stored preferences from leaking between tests. It
        // must exist before the store calls below.
        data_ = std::make_unique<test::TestDataDir>();
        store(pref::token, "demo-token-0001");
        store(pref::auth_data, "demo-auth-0001");
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        optimizer_ = std::make_unique<NodeOptimizer>(
            NodeOptimizer::Targets{app_.get(), servers_.get(), {}, client_.get()},
            NodeOptimizer::Addresses{
                QUrl(QStringLiteral("http://media.kivo.test/samples/video.mp4")), {}, {}});
        baselineCalls_ = 0;
        loadCalls_ = 0;
        // The stub returns the fall-back speed without any download. baselineTimeoutGoesOn sees it
        // as a baseline of 5 MB/s.
        optimizer_->steps().measureBaselineSpeed = [this]() -> QCoro::Task<double> {
            ++baselineCalls_;
            co_return kBaselineFallbackMBps;
        };
        // The reload is stubbed out; the flag argument is ignored.
        optimizer_->steps().loadNodes = [this](bool) -> QCoro::Task<> {
            ++loadCalls_;
            co_return;
        };
        // Probe scripts are per test, so an address scripted in one test is unknown in the next.
        probe_ = std::make_unique<ThreadedProbe>();
        messages_ = std::make_unique<test::RecordedMessages>();
    }
    void cleanup() {
        messages_.reset();
        probe_.reset();
        // The optimizer is destroyed before the controllers it was given pointers to; the scale is
        // restored last.
        optimizer_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setTimeScale(1.0);
    }

    // ---- the parts ----

    void regionEnglishNames() {
        // The table has exactly 182 codes.
        QCOMPARE(regionEnglishNameCount(), 182);
        QCOMPARE(regionEnglishName("HK"), QStringLiteral("Hong Kong"));
        QCOMPARE(regionEnglishName("PS"), QStringLiteral("Palestine"));
        QCOMPARE(regionEnglishName("RS"), QStringLiteral("Serbia"));
        QCOMPARE(regionEnglishName("BL"), QStringLiteral("Saint Barthélemy"));
        QCOMPARE(regionEnglishName("ST"), QStringLiteral("São Tomé and Príncipe"));
        // Unknown codes return an empty name. Lower-case "hk" is one of them, so the lookup is
        // case-sensitive.
        for (const char* missing : {"KT", "YU", "ZR", "hk", ""})
            QVERIFY2(regionEnglishName(QString::fromLatin1(missing)).isEmpty(), missing);
    }

    void candidateList_data() {
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("stored first") << QStringList{"10.0.0.2", "10.0.0.3"} << "10.0.0.9"
                                      << QStringList{"10.0.0.9", "10.0.0.2", "10.0.0.3"};
        QTest::newRow("stored not twice")
            << QStringList{"10.0.0.2", "10.0.0.9"} << "10.0.0.9" << QStringList{"10.0.0.9", "10.0.0.2"};
        // The fetched list is deduplicated too, keeping the first occurrence.
        QTest::newRow("each address once")
            << QStringList{"10.0.0.2", "10.0.0.2", "10.0.0.3"} << "" << QStringList{"10.0.0.2", "10.0.0.3"};
        // Only IP literals: anything else could name another host, path or user in the URL.
        QTest::newRow("not addresses")
            << QStringList{"h/x#",      "a@b", "10.0.0.2/evil", "10.0.0.2:8080", "host.test",
                           " 10.0.0.4", "",    "10.0.0.5"}
            << "" << QStringList{"10.0.0.4", "10.0.0.5"};
        // A stored value that is not an IP literal is dropped instead of being put first.
        QTest::newRow("stored not an address") << QStringList{"10.0.0.2"} << "x@y" << QStringList{"10.0.0.2"};
        // Two spellings of one IPv6 address count once, and the first spelling is kept.
        QTest::newRow("IPv6") << QStringList{"2001:db8::1", "2001:DB8:0::1"} << ""
                              << QStringList{"2001:db8::1"};
    }
    void candidateList() {
        QFETCH(QStringList, fetched);
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        // Static, so no optimizer state is involved.
        QCOMPARE(NodeOptimizer::candidateList(fetched, stored), expected);
    }

    void thresholdAndRecord_data() {
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("basicSpeed");
        // The threshold is 0.8 of the baseline, capped at 20 MB/s: 5 gives 4, and 25 and 30 both
        // give 20. basic_speed is the threshold times 10, for example 4 gives "40.00".
        QTest::newRow("5 MB/s (also the fall-back)") << 5.0 << 4.0 << "40.00";
        QTest::newRow("30 MB/s, bounded") << 30.0 << 20.0 << "200.00";
        QTest::newRow("25 MB/s, at the bound") << 25.0 << 20.0 << "200.00";
        QTest::newRow("failed set-up") << 0.0 << 0.0 << "0.00";
    }
    void thresholdAndRecord() {
        QFETCH(double, baseline);
        QFETCH(double, threshold);
        QFETCH(QString, basicSpeed);
        QCOMPARE(downloadThreshold(baseline), threshold);
        const qint64 at = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch();
        // The measured 6 MB/s shows up as speed_Mbps "48.00", that is 6 × 8.
        const Json record = NodeOptimizer::speedRecord(6.0, downloadThreshold(baseline), at);
        QCOMPARE(QString::fromStdString(record.dump()),
                 QStringLiteral(R"({"speed_Mbps":"48.00","time":"2026-03-04 05:06:07","basic_speed":"%1"})")
                     .arg(basicSpeed));
    }

    void intervalRules_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QList<double>>("speeds"); // MB/s of each second
        QTest::addColumn<int>("intervals");        // when the verdict came
        QTest::addColumn<int>("verdict");          // 0 reading, 1 won, 2 given up
        QTest::addColumn<double>("best");
        // Steady 2 MB/s: steady after intervals 2, 3 and 4; given up after the fifth.
        QTest::newRow("steady below the threshold")
            << 4.0 << QList<double>{2, 2, 2, 2, 2, 2, 2, 2} << 5 << 2 << 2.0;
        // Above the threshold, the first interval wins.
        QTest::newRow("above the threshold at once") << 4.0 << QList<double>{6, 6} << 1 << 1 << 6.0;
        // A threshold of 0 means any measured data wins at the first interval.
        QTest::newRow("first data wins at 0") << 0.0 << QList<double>{0.2} << 1 << 1 << 0.2;
        // A change of 0.6 MB/s or more starts the count again.
        QTest::newRow("unsteady keeps reading")
            << 4.0 << QList<double>{1, 2, 1, 2, 1, 2, 1, 2} << 8 << 0 << 2.0;
        // 1 then 3 is a jump of 2 and restarts the count. From 3 on, the changes stay below 0.6,
        // and the sixth interval gives up with a best of 3.3.
        QTest::newRow("steady from the second")
            << 4.0 << QList<double>{1, 3, 3.2, 3.1, 3.3, 3} << 6 << 2 << 3.3;
        // Below 0.6 MB/s the first interval is steady already (0 before it).
        QTest::newRow("slow from the start")
            << 4.0 << QList<double>{0.3, 0.3, 0.3, 0.3, 0.3} << 4 << 2 << 0.3;
        // 4.5 passes the threshold of 4 at the fourth interval, before the count of steady
        // intervals has run out.
        QTest::newRow("rising to a win") << 4.0 << QList<double>{1, 2, 3, 4.5} << 4 << 1 << 4.5;
    }
    void intervalRules() {
        QFETCH(double, threshold);
        QFETCH(QList<double>, speeds);
        QFETCH(int, intervals);
        QFETCH(int, verdict);
        QFETCH(double, best);
        DownloadBest overall;
        // Meter for one address with a threshold of 4 MB/s (in the rows), starting at time 0.
        IntervalMeter meter(QStringLiteral("10.0.0.1"), threshold, 0);
        // A chunk every 100 ms; each interval ends with its eleventh (1100 ms, the first past 1000).
        qint64 now = 0;
        IntervalMeter::Verdict v = IntervalMeter::Verdict::Reading;
        for (double speed : speeds) {
            for (int i = 0; i < 11 && v == IntervalMeter::Verdict::Reading; ++i) {
                now += 100;
                // Each chunk carries a tenth of the second's megabytes, so ten chunks make that
                // second's speed.
                v = meter.addChunk(qint64(speed * kBytesPerMB / 10), now, overall);
            }
            // Once a verdict is in, no more seconds are fed, so intervals() tells when the verdict
            // came.
            if (v != IntervalMeter::Verdict::Reading) break;
        }
        QCOMPARE(meter.intervals(), intervals);
        QCOMPARE(int(v), verdict);
        QVERIFY2(qAbs(overall.speed - best) < 0.01, qPrintable(QString::number(overall.speed)));
        // overall starts empty, so the meter's own address becomes the best.
        QCOMPARE(overall.address, QStringLiteral("10.0.0.1"));
    }

    // An interval longer than 10 s ends the address; the best speed is kept across addresses.
    void longIntervalAndBestAcrossAddresses() {
        // An earlier address already holds the best speed of 3 MB/s.
        DownloadBest overall{3.0, QStringLiteral("10.0.0.9")};
        IntervalMeter meter(QStringLiteral("10.0.0.1"), 4.0, 0);
        QCOMPARE(meter.addChunk(1000, 500, overall), IntervalMeter::Verdict::Reading);
        // 10.5 s since the start is longer than 10 s, so the address is given up, and its low
        // speed does not replace the earlier best.
        QCOMPARE(meter.addChunk(1000, 10500, overall), IntervalMeter::Verdict::GiveUp);
        QCOMPARE(overall.address, QStringLiteral("10.0.0.9"));
        IntervalMeter faster(QStringLiteral("10.0.0.2"), 4.0, 0);
        // 3.5 MB in 1001 ms is about 3.5 MB/s. That beats 3.0 and takes over overall, but stays
        // below the threshold of 4, so reading goes on.
        QCOMPARE(faster.addChunk(qint64(3.5 * kBytesPerMB), 1001, overall), IntervalMeter::Verdict::Reading);
        QCOMPARE(overall.address, QStringLiteral("10.0.0.2"));
    }

    // 45 addresses: a batch of 30 workers, then one of 15, never more at once; only answers below
    // 1000 ms stay, fastest first, at most 10. The connects run on the workers' threads, port 80.
    void candidateBatches() {
        QStringList ips;
        QHash<QString, int> pings;
        for (int i = 0; i < 45; ++i) {
            const QString ip = QStringLiteral("10.26.0.%1").arg(i + 1);
            ips << ip;
            // Latencies 300, 290, ... ; every fifth fails; one reads 0 ms, one exactly 1000 ms.
            int ping = 300 - 10 * (i % 30) + i;
            if (i % 5 == 4) ping = -1;
            if (i == 7) ping = 0;
            if (i == 8) ping = 1000;
            if (i == 9) ping = 999;
            pings.insert(ip, ping);
            // The scripted value is twice the latency that the later lines expect. qMax keeps i ==
            // 7 at a scripted 1, which reads as 0 ms.
            probe_->script(ip, ping < 0 ? std::nullopt : std::optional<qint64>(qMax(1, ping * 2)));
        }
        RecordedProgress fields(progress(), 1);
        QStringList kept;
        test::runTask([&]() -> QCoro::Task<> { kept = co_await optimizer_->pingCandidateIps(ips); });

        // At least two connects at once shows they run in parallel, and at most 30 shows the batch
        // cap.
        QVERIFY2(probe_->maxInFlight() <= 30 && probe_->maxInFlight() > 1,
                 qPrintable(QString::number(probe_->maxInFlight())));
        int lastEndOfFirst = -1, firstStartOfSecond = INT_MAX;
        for (int i = 0; i < 45; ++i) {
            if (i < 30)
                lastEndOfFirst = qMax(lastEndOfFirst, probe_->lastEnd().value(ips[i]));
            else
                firstStartOfSecond = qMin(firstStartOfSecond, probe_->firstStart().value(ips[i]));
        }
        // Every first-batch probe ends before any second-batch probe starts, so the batches do not
        // overlap.
        QVERIFY(lastEndOfFirst < firstStartOfSecond);
        // No probe ran on the test's own thread.
        QVERIFY(!probe_->threads().contains(QThread::currentThread()));
        QCOMPARE(probe_->ports(), QSet<int>{80});

        QList<std::pair<int, QString>> expected;
        for (const QString& ip : ips)
            if (pings[ip] > 0 && pings[ip] < 1000) expected << std::pair{pings[ip], ip};
        // stable_sort keeps list order among equal latencies; the first ten are the expected
        // result.
        std::stable_sort(expected.begin(), expected.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
        QStringList fastest;
        for (const auto& e : expected.mid(0, 10))
            fastest << e.second;
        QCOMPARE(kept, fastest);
        QVERIFY(!kept.contains(ips[7]) && !kept.contains(ips[8]));
    }

    // ---- the flow ----

    void refusals_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("message");
        QTest::newRow("another region") << "optimizing"
                                        << "speed_test_reject_in_progress";
        QTest::newRow("latency test") << "latency"
                                      << "speed_test_reject_ping_loading";
        QTest::newRow("connected") << "connected"
                                   << "speed_test_reject_vpn_connected";
    }
    void refusals() {
        QFETCH(QString, why);
        QFETCH(QString, message);
        RecordedProgress fields(progress(), 3);
        // Another region, JP, is shown as running, so HK's tap must be refused.
        if (why == "optimizing") {
            progress().setOptimizing(true);
            progress().setOptimizingGroupKey(QStringLiteral("JP"));
        }
        servers_->setLatencyTestRunning(why == "latency");
        app_->setConnected(why == "connected");
        optimizer_->onOptimizeNodeTapped(0, QStringLiteral("HK"));
        QCOMPARE(messages_->texts(), QStringList{message});
        QCOMPARE(messages_->all().value(0).color, QColor::fromRgba(kMessageRed));
        // A refusal leaves the optimizing flag as it found it.
        QCOMPARE(progress().optimizing(), why == "optimizing");
        QVERIFY(!progress().cancelRequested());
        QVERIFY(fields.statuses.isEmpty());
        QVERIFY(!optimizer_->running());
        // Refusals happen before the address fetch, so the backend never sees a request.
        QCOMPARE(backendCalls("/optimize/getips"), 0);
    }

    // The running group's button asks for the stop ("canceling" on the button); the flow takes it
    // after the address fetch: a quiet end, nothing stored.
    void sameGroupCancels() {
        store(pref::OPTIMIZE_IPS, QString::fromStdString(Json{{"HK", "10.26.9.9"}}.dump()));
        // The demo data's addresses, once the request is let go.
        backend_->script({{"path", "/api/v1/optimize/getips"}, {"hang", true}, {"times", 1}});
        RecordedProgress fields(progress(), 3);
        // The tap only starts the flow. The state checks below run while the fetch still hangs.
        optimizer_->onOptimizeNodeTapped(1, QStringLiteral("HK"));
        QVERIFY(progress().optimizing());
        QVERIFY(optimizer_->running());
        QCOMPARE(progress().optimizingGroups().at(1), true);
        QCOMPARE(progress().optimizingGroupIndex(), 1);
        QCOMPARE(progress().optimizingGroupKey(), QStringLiteral("HK"));
        QCOMPARE(progress().statusText(), QStringLiteral("fetching_ips"));
        // Another region's button is refused meanwhile.
        optimizer_->onOptimizeNodeTapped(2, QStringLiteral("JP"));
        QCOMPARE(messages_->texts(), QStringList{"speed_test_reject_in_progress"});
        messages_->clear();
        // Wait until the request has reached the backend, so the cancel arrives mid-fetch.
        QTRY_VERIFY(backendCalls("/optimize/getips") == 1);
        // A tap on the running group's own button is a cancel, not a refusal.
        optimizer_->onOptimizeNodeTapped(1, QStringLiteral("HK"));
        QVERIFY(progress().cancelRequested());
        QVERIFY(progress().optimizing());
        // Once released, the flow sees the cancel after the fetch and ends without probing or
        // storing.
        backend_->releaseHanging();
        QTRY_VERIFY(!optimizer_->running());
        verifyReset(progress());
        QVERIFY(messages_->texts().isEmpty());
        QCOMPARE(fields.statuses, QStringList{"fetching_ips"});
        QVERIFY(probe_->calls().isEmpty());
        QCOMPARE(QString::fromStdString(storedJson(pref::OPTIMIZE_IPS).dump()),
                 QString::fromStdString(Json{{"HK", "10.26.9.9"}}.dump()));
    }

    // KT has no English name: a red failure before any backend call.
    void regionWithoutNameFails() {
        RecordedProgress fields(progress(), 2);
        // KT is valid-looking but has no English name, so the flow fails before building its
        // request.
        run(0, QStringLiteral("KT"));
        QCOMPARE(messages_->texts(), QStringList{"optimization_failed"});
        QCOMPARE(messages_->all().value(0).color, QColor::fromRgba(kMessageRed));
        QCOMPARE(backendCalls("/optimize/getips"), 0);
        verifyReset(progress());
        QVERIFY(!optimizer_->running());
    }

    void fetchFailures_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty ips") << false;
        QTest::newRow("backend refuses") << true;
    }
    void fetchFailures() {
        QFETCH(bool, refused);
        if (refused) {
            backend_->script(
                {{"path", "/api/v1/optimize/getips"}, {"status", 500}, {"body", {{"message", "down"}}}});
            // ignoreMessage also fails the test if no matching critical message appears, so the
            // error log line is checked as well.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("节点优化失败"));
        } else {
            serveIps(Json::array());
        }
        store(pref::OPTIMIZE_IPS, QString::fromStdString(Json{{"HK", "10.26.9.9"}}.dump()));
        RecordedProgress fields(progress(), 1);
        run(0, QStringLiteral("HK"));
        QCOMPARE(messages_->texts(), QStringList{"optimization_failed"});
        QCOMPARE(messages_->all().value(0).color, QColor::fromRgba(kMessageRed));
        // The region's English name reached the backend.
        const auto log = backend_->requestLog();
        bool asked = false;
        for (const auto& entry : log)
            if (entry.value("path", "").find("/optimize/getips") != std::string::npos)
                asked =
                    entry.value("call", Json::object()).value("body", Json::object()).value("country", "") ==
                    "Hong Kong";
        QVERIFY(asked);
        // An empty or failed fetch ends the flow before any probe.
        QVERIFY(probe_->calls().isEmpty());
        QCOMPARE(QString::fromStdString(storedJson(pref::OPTIMIZE_IPS).dump()),
                 QString::fromStdString(Json{{"HK", "10.26.9.9"}}.dump()));
        verifyReset(progress());
    }

    // A cancel while the first batch runs: the second batch never starts, the flow ends without a
    // message and OPTIMIZE_IPS keeps its value.
    void cancelBeforeSecondBatch() {
        store(pref::OPTIMIZE_IPS,
              QString::fromStdString(Json{{"HK", "10.26.9.9"}, {"JP", "10.26.8.8"}}.dump()));
        Json ips = Json::array();
        for (int i = 0; i < 45; ++i) {
            const QString ip = QStringLiteral("10.26.2.%1").arg(i + 1);
            ips.push_back(ip.toStdString());
            // 45 fresh addresses all answer, so only the cancel can stop the second batch.
            probe_->script(ip, 100);
        }
        probe_->script(QStringLiteral("10.26.9.9"), 100);
        serveIps(ips);
        RecordedProgress fields(progress(), 1);
        QPointer<OptimizationProgress> target(&progress());
        // The hook runs on a worker thread. The cancel is posted to the progress object's thread,
        // and the QPointer skips it if that object is already gone.
        probe_->setOnConnect([target](const QString&) {
            postTo(target, [target] {
                if (target) target->setCancelRequested(true);
            });
        });
        run(0, QStringLiteral("HK"));
        QVERIFY(messages_->texts().isEmpty());
        QCOMPARE(fields.statuses, (QStringList{"fetching_ips", "delay_testing"}));
        // The stored address first, then 29 of the new ones.
        const QStringList calls = probe_->calls();
        // Exactly 30 distinct probes, one full first batch and nothing of the second.
        QCOMPARE(QSet<QString>(calls.begin(), calls.end()).size(), 30);
        QVERIFY(calls.contains(QStringLiteral("10.26.9.9")));
        // The baseline step is never reached after a cancel.
        QCOMPARE(baselineCalls_, 0);
        QCOMPARE(QString::fromStdString(storedJson(pref::OPTIMIZE_IPS).dump()),
                 QString::fromStdString(Json{{"HK", "10.26.9.9"}, {"JP", "10.26.8.8"}}.dump()));
        verifyReset(progress());
    }

    // Addresses that are not IP literals are never probed, the stored one only once; nobody below
    // 1000 ms is a red failure before the baseline.
    void noCandidateKeptFails() {
        store(pref::OPTIMIZE_IPS, QString::fromStdString(Json{{"JP", "10.26.3.2"}}.dump()));
        serveIps(Json::array({"h/x#", "a@b", "10.26.3.1", "10.26.3.2", "10.26.3.1", "10.26.3.3"}));
        probe_->script(QStringLiteral("10.26.3.1"), std::nullopt);
        probe_->script(QStringLiteral("10.26.3.2"), 2400); // 1200 ms
        probe_->script(QStringLiteral("10.26.3.3"), 2000); // 1000 ms
        RecordedProgress fields(progress(), 4);
        run(3, QStringLiteral("JP"));
        QCOMPARE(messages_->texts(), QStringList{"optimization_failed"});
        QCOMPARE(probe_->calls().count(QStringLiteral("10.26.3.2")), 1);
        // The failing address is probed three times, although it was listed twice and
        // deduplicated. An answering address is probed once.
        QCOMPARE(probe_->calls().count(QStringLiteral("10.26.3.1")), 3);
        for (const QString& call : probe_->calls())
            QVERIFY2(call.startsWith(QLatin1String("10.26.3.")), qPrintable(call));
        QCOMPARE(progress().candidateTotal(), 0);
        QCOMPARE(baselineCalls_, 0);
        // Group index 3 was the one flagged as optimizing during the run.
        QCOMPARE(fields.flaggedGroups, QList<int>{3});
        verifyReset(progress());
    }

    // The baseline's time-out is told in green and the flow goes on to the download test; nothing
    // answers there, so it fails in red and the selection still moves to the region's group.
    void baselineTimeoutGoesOn() {
        serveIps(Json::array({"10.26.4.1", "10.26.4.2"}));
        // The scripted 60 and 40 read as 30 ms and 20 ms, both kept as candidates.
        probe_->script(QStringLiteral("10.26.4.1"), 60);
        probe_->script(QStringLiteral("10.26.4.2"), 40);
        // HK sits at group index 1, with the optimized node entry at node index 1.
        servers_->setGroups({{"JP", {"日本 01"}}, {"HK", {"香港 01", "optimized_node-香港-HK", "香港 02"}}});
        app_->setSelectedGroupIndex(0);
        app_->setSelectedNodeIndex(0);
        int homeRebuilds = 0;
        optimizer_->steps().rebuildHomeView = [&] { ++homeRebuilds; };
        RecordedProgress fields(progress(), 2);
        run(1, QStringLiteral("HK"));
        QCOMPARE(baselineCalls_, 1);
        // The baseline equals the stub's fall-back of 5 MB/s.
        QCOMPARE(progress().baselineMBps(), 5.0);
        QCOMPARE(messages_->texts(), (QStringList{"speed_test_connect_timeout", "optimization_failed"}));
        QCOMPARE(messages_->all().value(0).color, QColor::fromRgba(kMessageGreen));
        QCOMPARE(messages_->all().value(1).color, QColor::fromRgba(kMessageRed));
        QCOMPARE(fields.statuses,
                 (QStringList{"fetching_ips", "delay_testing", "speed_testing", "node_selecting"}));
        QCOMPARE(progress().candidateTotal(), 2);
        QCOMPARE(progress().candidateDone(), 2);
        // The node list is not reloaded on this path.
        QCOMPARE(loadCalls_, 0);
        QCOMPARE(app_->selectedGroupIndex(), 1);
        // The selection moves to the HK group and its optimized node entry, even though the
        // download test failed.
        QCOMPARE(app_->selectedNodeIndex(), 1);
        QCOMPARE(homeRebuilds, 1);
        // No download succeeded, so OPTIMIZE_IPS was never written.
        QVERIFY(!prefString(key(pref::OPTIMIZE_IPS)).has_value());
        verifyReset(progress());
    }

    // The connection refuses a connect while an optimization runs: its node work asks the
    // optimizer it was made with.
    void connectionAsksTheOptimizer() {
        // A second optimizer is registered with the same addresses; the node work below must
        // consult this one, not the test's own.
        auto* registered = registry().put(new NodeOptimizer(
            NodeOptimizer::Targets{app_.get(), servers_.get(), {}, client_.get()}, optimizer_->addresses()));
        NodeService nodes({app_.get(), servers_.get(), {}, {}, {}});
        const NodeServiceWork work(nodes, *registered);
        QVERIFY(!work.nodeOptimizationRunning());
        // The stubs are copied over so the registered optimizer also skips the real baseline and
        // reload.
        registered->steps() = optimizer_->steps();
        backend_->script({{"path", "/api/v1/optimize/getips"}, {"hang", true}, {"times", 1}});
        RecordedProgress fields(registered->progress(), 1);
        registered->onOptimizeNodeTapped(0, QStringLiteral("HK"));
        QVERIFY(work.nodeOptimizationRunning());
        QTRY_VERIFY(backendCalls("/optimize/getips") == 1);
        // The cancel is set directly on the registered optimizer's progress.
        registered->progress().setCancelRequested(true);
        backend_->releaseHanging();
        QTRY_VERIFY(!registered->running());
        QVERIFY(!work.nodeOptimizationRunning());
        // Removed so the registry does not keep this optimizer into the next test.
        registry().remove<NodeOptimizer>();
    }

    // The page goes away (a sign-out) while the flow waits: its run is abandoned and ends at its
    // next look, quietly.
    void pageGoneEndsTheFlow() {
        backend_->script({{"path", "/api/v1/optimize/getips"}, {"hang", true}, {"times", 1}});
        RecordedProgress fields(progress(), 1);
        optimizer_->onOptimizeNodeTapped(0, QStringLiteral("HK"));
        QTRY_VERIFY(backendCalls("/optimize/getips") == 1);
        // The run is abandoned while its fetch still hangs.
        progress().abandonRun();
        // A new page meanwhile: refused while the old flow winds down.
        RecordedProgress next(progress(), 1);
        optimizer_->onOptimizeNodeTapped(0, QStringLiteral("HK"));
        // The old flow still counts as running, so a new tap is refused.
        QCOMPARE(messages_->texts(), QStringList{"speed_test_reject_in_progress"});
        backend_->releaseHanging();
        QTRY_VERIFY(!optimizer_->running());
        QVERIFY(probe_->calls().isEmpty());
        // Still only the refusal: the abandoned run ends without a message of its own.
        QCOMPARE(messages_->texts().size(), 1);
    }
};

// GUI-less main: the flow needs an event loop and threads but no window system.
QTEST_GUILESS_MAIN(TestNodeOptimizer)
#include "test_node_optimizer.moc"
