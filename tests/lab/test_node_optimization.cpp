// The optimized-node selection measured for real: test-file hosts and a speed-test server
// (kivo-speedhost) on the latency lab's node side, reached through the lab's delay line by the
// client's own connects and downloads.
#include "base/Clock.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/CandidateDownload.h"
#include "engine/NodeOptimizer.h"
#include "engine/SpeedTest.h"
#include "support/DevBackend.h"
#include "support/LatencyLab.h"
#include "support/OptimizationTestKit.h"
#include "support/ScriptedProbe.h"
#include "support/SpeedHost.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace kivo;
using namespace std::chrono_literals;
using test::LatencyLab;
using test::RecordedProgress;
using test::SpeedHost;
using test::storedJson;

namespace {

const QString kFileUrl = QStringLiteral("http://media.kivo.test/samples/kivo-sample-video.mp4");
constexpr qint64 kMB = 1048576;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

QString fileHost(const QString& address, const QString& options = {}) {
    return address + QStringLiteral(":80") + (options.isEmpty() ? QString() : QLatin1Char(',') + options);
}

QStringList hosts(const QStringList& files) {
    QStringList args{QStringLiteral("--file-url"), kFileUrl};
    for (const QString& file : files)
        args << QStringLiteral("--file") << file;
    return args;
}

double recordedMbps(const Json& records, const char* region) {
    return QString::fromStdString(records.value(region, Json::object()).value("speed_Mbps", "")).toDouble();
}

} // namespace

class TestNodeOptimization : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<NodeOptimizer> optimizer_;
    std::unique_ptr<test::RecordedMessages> messages_;

    void makeOptimizer(ApiClient* client = nullptr, QUrl speedConfig = {}, QUrl speedServers = {}) {
        optimizer_ = std::make_unique<NodeOptimizer>(
            NodeOptimizer::Targets{app_.get(), servers_.get(), {}, client},
            NodeOptimizer::Addresses{QUrl(kFileUrl), std::move(speedConfig), std::move(speedServers)});
    }
    std::optional<QString> pick(const QStringList& ips, double threshold) {
        std::optional<QString> chosen;
        test::runTask(
            [&]() -> QCoro::Task<> { chosen = co_await optimizer_->pickFastestDownloadIp(ips, threshold); },
            120s);
        return chosen;
    }
    OptimizationProgress& progress() { return optimizer_->progress(); }
    // Every request a file host saw is the test file's, as its own site would get it from a browser.
    static void verifyHeaders(const SpeedHost& host) {
        int n = 0;
        for (const auto& r : host.log()) {
            if (r.value("event", "") != "request" || r.value("kind", "") != "file") continue;
            ++n;
            QCOMPARE(QString::fromStdString(r.value("method", "")), QStringLiteral("GET"));
            QCOMPARE(QString::fromStdString(r.value("target", "")),
                     QStringLiteral("/samples/kivo-sample-video.mp4"));
            QCOMPARE(QString::fromStdString(r.value("host", "")), QStringLiteral("media.kivo.test"));
            QCOMPARE(QString::fromStdString(r.value("referer", "")), kFileUrl);
            QCOMPARE(QString::fromStdString(r.value("userAgent", "")),
                     QString::fromLatin1(kDownloadUserAgent));
        }
        QVERIFY(n > 0);
    }
    // The bytes a host sent once its answer ended (the client dropped it).
    static qint64 sentWhenDropped(const SpeedHost& host, const QString& listener) {
        qint64 sent = -1;
        for (const auto& r : host.log())
            if (r.value("event", "") == "end" && r.value("listener", "") == listener.toStdString())
                sent = r.value("sent", qint64(0));
        return sent;
    }

private slots:
    void initTestCase() {
        if (!LatencyLab::inside()) QSKIP("runs inside the latency lab (kivo-latencylab)");
    }
    void init() {
        Clock::setTimeScale(1.0);
        data_ = std::make_unique<test::TestDataDir>();
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        messages_ = std::make_unique<test::RecordedMessages>();
        makeOptimizer();
    }
    void cleanup() {
        optimizer_.reset();
        messages_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setTimeScale(1.0);
    }

    // Threshold 4 MB/s: a 404 is skipped; A at a steady 2 MB/s is read until its steady intervals
    // give it up (five intervals: steady after the second, third and fourth); B at 6 MB/s wins with
    // its first interval, about 48 Mbit/s against a baseline of 40.
    void firstAboveTheThresholdWins() {
        SpeedHost host(
            hosts({fileHost("10.78.26.1", "mode=404"), fileHost("10.78.26.2", "rate=2097152"),
                   fileHost("10.78.26.3", "rate=6291456"), fileHost("10.78.26.4", "rate=6291456")}),
            true);
        QVERIFY(host.isRunning());
        // Intervals as the hosts' lines count them: the rates are exact on a busy machine too.
        test::LineClock line(host);
        optimizer_->steps().makeNetwork = line.maker();
        RecordedProgress fields(progress(), 1);
        progress().setOptimizingGroupKey(QStringLiteral("HK"));
        const auto chosen = pick({"10.78.26.1", "10.78.26.2", "10.78.26.3", "10.78.26.4"}, 4.0);
        QCOMPARE(chosen.value_or(QString()), QStringLiteral("10.78.26.3"));
        QCOMPARE(progress().candidateDone(), 3);
        QCOMPARE(host.requests(host.listener(0)).size(), 1);
        QCOMPARE(host.requests(host.listener(3)).size(), 0);
        // A was read for its five intervals of about a second before the client let it go.
        QTRY_VERIFY(sentWhenDropped(host, host.listener(1)) >= 0);
        const qint64 sentByA = sentWhenDropped(host, host.listener(1));
        QVERIFY2(sentByA >= qint64(4.5 * 2 * kMB), qPrintable(QString::number(sentByA)));
        const Json records = storedJson(pref::OPTIMIZE_IPS_DATA);
        const double mbps = recordedMbps(records, "HK");
        QVERIFY2(mbps > 40 && mbps < 60, records.dump().c_str());
        QCOMPARE(QString::fromStdString(records["HK"].value("basic_speed", "")), QStringLiteral("40.00"));
        verifyHeaders(host);
    }

    // Nobody beats 4 MB/s: the fastest address is chosen with its best interval. A redirect is not
    // followed: it would measure another server.
    void fastestWhenNobodyBeatsTheThreshold() {
        SpeedHost host(hosts({fileHost("10.78.26.6", "mode=redirect,to=10.78.26.7:80"),
                              fileHost("10.78.26.7", "rate=6291456"), fileHost("10.78.26.2", "rate=1572864"),
                              fileHost("10.78.26.4", "rate=3145728")}),
                       true);
        QVERIFY(host.isRunning());
        test::LineClock line(host);
        optimizer_->steps().makeNetwork = line.maker();
        RecordedProgress fields(progress(), 1);
        progress().setOptimizingGroupKey(QStringLiteral("JP"));
        const auto chosen = pick({"10.78.26.6", "10.78.26.2", "10.78.26.4"}, 4.0);
        QCOMPARE(chosen.value_or(QString()), QStringLiteral("10.78.26.4"));
        QCOMPARE(progress().candidateDone(), 3);
        QCOMPARE(host.requests(host.listener(1)).size(), 0);
        const Json records = storedJson(pref::OPTIMIZE_IPS_DATA);
        const double mbps = recordedMbps(records, "JP");
        QVERIFY2(mbps > 20 && mbps < 30, records.dump().c_str());
        verifyHeaders(host);
    }

    // A host that sends a little and then nothing is dropped after 10 s without data, and the test
    // goes on to the next one; a cancel while it is silent is seen at once.
    void silentAddressIsDropped_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("dropped") << false;
        QTest::newRow("cancelled meanwhile") << true;
    }
    void silentAddressIsDropped() {
        QFETCH(bool, cancel);
        Clock::setTimeScale(cancel ? 0.5 : 0.1);
        SpeedHost host(hosts({fileHost("10.78.26.5", "mode=stall"), fileHost("10.78.26.8", "rate=1048576")}),
                       true);
        QVERIFY(host.isRunning());
        RecordedProgress fields(progress(), 1);
        progress().setOptimizingGroupKey(QStringLiteral("SG"));
        if (cancel) Clock::singleShot(2s, &fields, [&] { progress().setCancelRequested(true); });
        QElapsedTimer timer;
        timer.start();
        const auto chosen = pick({"10.78.26.5", "10.78.26.8"}, 0.5);
        const qint64 took = timer.elapsed();
        if (cancel) {
            QVERIFY(!chosen);
            QVERIFY2(double(took) < Clock::scaled(kSilentDownloadLimit), qPrintable(QString::number(took)));
            QCOMPARE(host.requests(host.listener(1)).size(), 0);
            QVERIFY(!prefString(key(pref::OPTIMIZE_IPS_DATA)));
        } else {
            QCOMPARE(chosen.value_or(QString()), QStringLiteral("10.78.26.8"));
            QVERIFY(test::tookAtLeast(timer, kSilentDownloadLimit));
            QCOMPARE(progress().candidateDone(), 2);
        }
        QCOMPARE(host.requests(host.listener(0)).size(), 1);
    }

    // The whole flow: the backend's addresses, their connects through the lab, the speed test
    // against the lab's speed-test server, the downloads, the stored address, one forced node load,
    // and the selection on the region's first optimized node in the groups as the load left them.
    // Real time: the lab's line carries the rates as they are, not a scaled multiple.
    void wholeFlow() {
        const QString settingsPath = test::buildDir() + QStringLiteral("/kivovpn-settings.json");
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(settingsPath, settings));
        test::DevBackend backend(settingsPath,
                                 test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend.isRunning());
        settings.apiBaseUrl = backend.url(QStringLiteral("/default/kivoapi"));
        settings.testHttpProxy.clear();
        ApiClient client(settings);
        test::runTask([]() -> QCoro::Task<> {
            co_await setPreference(key(pref::token), QStringLiteral("demo-token-0001"));
            co_await setPreference(key(pref::auth_data), QStringLiteral("demo-auth-0001"));
            co_await setJsonPreference(key(pref::OPTIMIZE_IPS), Json{{"JP", "10.78.26.9"}});
        });
        backend.script(
            {{"path", "/api/v1/optimize/getips"},
             {"body",
              {{"data", {{"ips", {"10.78.26.1", "h/x#", "10.78.26.2", "10.78.26.20", "10.78.26.3"}}}}}}});

        SpeedHost host(QStringList{"--speedtest", "10.78.9.1:8080,rate=3145728,latency=5"} +
                           hosts({fileHost("10.78.26.1", "mode=404"), fileHost("10.78.26.2", "rate=1048576"),
                                  fileHost("10.78.26.3", "rate=6291456")}),
                       true);
        QVERIFY(host.isRunning());
        makeOptimizer(&client, QUrl(QStringLiteral("http://10.78.9.1:8080/speedtest-config.php")),
                      QUrl(QStringLiteral("http://10.78.9.1:8080/speedtest-servers-static.php")));
        // The load files the clone in the region's group, which a regrouping moved to the end.
        QList<bool> loads;
        optimizer_->steps().loadNodes = [&](bool force) -> QCoro::Task<> {
            loads << force;
            servers_->setGroups({{"JP", {"日本 01"}},
                                 {"HK", {"香港 01", "香港 02 optimized_node", "香港 03 optimized_node"}}});
            co_return;
        };
        int homeRebuilds = 0;
        optimizer_->steps().rebuildHomeView = [&] { ++homeRebuilds; };
        servers_->setGroups({{"HK", {"香港 01"}}, {"JP", {"日本 01"}}});

        RecordedProgress fields(progress(), 2);
        test::runTask([&]() -> QCoro::Task<> { co_await optimizer_->optimizeGroup(0, QStringLiteral("HK")); },
                      120s);

        QCOMPARE(fields.statuses, (QStringList{"fetching_ips", "delay_testing", "speed_testing",
                                               "node_selecting", "list_updating"}));
        // The countdown ran while the speed test did, one second at a time from 60.
        QList<int> ticks;
        for (const auto& [status, value] : fields.countdowns)
            if (status == QLatin1String("speed_testing") && value < 60) ticks << value;
        QVERIFY2(ticks.size() >= 3, qPrintable(QString::number(ticks.size())));
        for (int i = 0; i < ticks.size(); ++i)
            QCOMPARE(ticks[i], 59 - i);
        QVERIFY2(progress().baselineMBps() > 2.0 && progress().baselineMBps() < 4.0,
                 qPrintable(QString::number(progress().baselineMBps())));
        // The 404, the slow one and the fast one stayed; the refused address and the non-address did not.
        QCOMPARE(progress().candidateTotal(), 3);

        const Json stored = storedJson(pref::OPTIMIZE_IPS);
        QCOMPARE(QString::fromStdString(stored.value("HK", "")), QStringLiteral("10.78.26.3"));
        QCOMPARE(QString::fromStdString(stored.value("JP", "")), QStringLiteral("10.78.26.9"));
        QCOMPARE(loads, QList<bool>{true});
        QCOMPARE(fields.rebuilds, 1);
        QCOMPARE(homeRebuilds, 1);
        QCOMPARE(app_->selectedGroupIndex(), 1);
        QCOMPARE(app_->selectedNodeIndex(), 1);
        QCOMPARE(messages_->texts(), QStringList{"optimization_success"});
        QCOMPARE(messages_->all().value(0).color, QColor::fromRgba(kMessageGreen));
        QVERIFY(fields.records.contains("HK"));
        QCOMPARE(QString::fromStdString(fields.records["HK"].value("basic_speed", "")),
                 QString::number(downloadThreshold(progress().baselineMBps()) / 0.8 * 8, 'f', 2));
        QVERIFY(!progress().optimizing());
        QVERIFY(!progress().cancelRequested());
        QVERIFY(!progress().speedTestRunning());
        QCOMPARE(progress().countdown(), 60);
        QVERIFY(!progress().optimizingGroups().any());
        QVERIFY(!optimizer_->running());
        verifyHeaders(host);
    }
};

QTEST_GUILESS_MAIN(TestNodeOptimization)
#include "test_node_optimization.moc"
