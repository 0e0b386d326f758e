// Node latencies measured for real: the client's TCP probe through the latency lab's delay line.
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "engine/LatencyProbe.h"
#include "engine/NodeService.h"
#include "support/LatencyLab.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QTest>

using namespace kivo;
using test::LatencyLab;

class TestNodeLatency : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<NodeService> service_;

    void useNodes(const QList<std::pair<QString, QString>>& nodes) {
        QStringList names;
        QHash<QString, ServerInfo> records;
        for (const auto& [name, host] : nodes) {
            names << name;
            records.insert(name, test::nodeRecord(name, host));
        }
        servers_->setNodes(records);
        servers_->setGroups({{"HK", names}});
    }

private slots:
    void initTestCase() {
        if (!LatencyLab::inside()) QSKIP("runs inside the latency lab (kivo-latencylab)");
    }
    void init() {
        // The connects take real time; only the waits between tries and batches run faster.
        Clock::setTimeScale(0.2);
        data_ = std::make_unique<test::TestDataDir>();
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        service_ =
            std::make_unique<NodeService>(NodeService::Targets{app_.get(), servers_.get(), {}, {}, {}});
    }
    void cleanup() {
        service_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setTimeScale(1.0);
    }

    void latencyIsTheOneWayDelay_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("20 ms") << "10.78.3.20" << 20;
        QTest::newRow("80 ms") << "10.78.3.80" << 80;
        QTest::newRow("300 ms") << "10.78.3.30" << 300;
    }
    // Half the connect time.
    void latencyIsTheOneWayDelay() {
        QFETCH(QString, host);
        QFETCH(int, delayMs);
        // Every read is at least the delay; a busy machine can only make some reads slower, so
        // the best of up to 15 shows the precision.
        int best = kPingFailedMs, lowest = kPingFailedMs;
        test::runTask([&]() -> QCoro::Task<> {
            for (int i = 0; i < 15 && best > delayMs + 2; ++i) {
                const int ms = co_await tcpPing(host, 443);
                best = std::min(best, ms);
                lowest = std::min(lowest, ms);
            }
        });
        QVERIFY2(lowest >= delayMs, qPrintable(QString::number(lowest)));
        // The one-way delay, not the connect's round trip. How close the best read comes on an
        // idle machine (within 2 ms) is bench_node_latency's figure: a busy one can add a few
        // milliseconds to every read.
        QVERIFY2(best < 2 * delayMs, qPrintable(QString::number(best)));
    }

    // A listener that went away refuses, three times: 99999.
    void listenerGoneReadsFailed() {
        const QString host = QStringLiteral("10.78.3.60");
        QVERIFY(LatencyLab::setDelay(host, 20));
        QVERIFY(LatencyLab::listen(host, 443));
        int before = 0, after = 0;
        test::runTask([&]() -> QCoro::Task<> { before = co_await tcpPing(host, 443); });
        QVERIFY(LatencyLab::unlisten(host, 443));
        test::runTask([&]() -> QCoro::Task<> { after = co_await tcpPing(host, 443); });
        QVERIFY(before >= 20 && before < 1000);
        QCOMPARE(after, kPingFailedMs);
        // A node whose link is down gives no answer at all: the probe's own time-out ends each try.
        int down = 0;
        test::runTask([&]() -> QCoro::Task<> { down = co_await tcpPing(QStringLiteral("10.78.3.50"), 443); });
        QCOMPARE(down, kPingFailedMs);
    }

    // The selected node refuses: the maintenance check switches in the 20 ms node, whichever comes
    // first in the group.
    void maintenancePicksTheFastNode() {
        useNodes({{"香港 01", "10.78.3.40"},
                  {"香港 02", "10.78.3.50"},
                  {"香港 03", "10.78.3.80"},
                  {"香港 04", "10.78.3.30"},
                  {"香港 05", "10.78.3.20"}});
        app_->setSelectedNodeIndex(0);
        test::runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(QString::fromLatin1(pref::SELECT_SERVER_NAME),
                                         QStringLiteral("香港 01"));
        });
        test::RecordedMessages messages;
        bool usable = false;
        test::runTask([&]() -> QCoro::Task<> { usable = co_await service_->checkNodeMaintenance(); });
        QVERIFY(usable);
        QCOMPARE(servers_->nodesOf("HK")[app_->selectedNodeIndex()], QStringLiteral("香港 05"));
        const int ping = servers_->nodePings().value("香港 05");
        QVERIFY2(ping >= 20 && ping < 80, qPrintable(QString::number(ping)));
        QCOMPARE(servers_->nodePings().value("香港 01"), kPingFailedMs);
        QCOMPARE(messages.texts().size(), 2);
    }

    // A whole latency test over the lab's nodes.
    void groupTest() {
        useNodes({{"香港 01", "10.78.3.40"},
                  {"香港 02", "10.78.3.30"},
                  {"香港 03", "10.78.3.80"},
                  {"香港 04", "10.78.3.20"}});
        test::runTask([&]() -> QCoro::Task<> { co_await service_->pingGroupNodes(0); });
        const auto pings = servers_->nodePings();
        QCOMPARE(pings.value("香港 01"), kPingFailedMs);
        // Each node reads at least its delay; how much more is the benchmark's matter.
        QVERIFY(pings.value("香港 02") >= 300 && pings.value("香港 02") < 400);
        QVERIFY(pings.value("香港 03") >= 80 && pings.value("香港 03") < 180);
        QVERIFY(pings.value("香港 04") >= 20 && pings.value("香港 04") < 120);
        const int average = servers_->groupPings().value("HK");
        QVERIFY2(average >= 133 && average < 233, qPrintable(QString::number(average)));
        QCOMPARE(servers_->nodesOf("HK").last(), QStringLiteral("香港 01"));
        QVERIFY(!servers_->latencyTestRunning());
    }
};

QTEST_GUILESS_MAIN(TestNodeLatency)
#include "test_node_latency.moc"
