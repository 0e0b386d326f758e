// The latency of one node: half a timed TCP connect, best of three tries 500 ms apart.
#include "base/Clock.h"
#include "engine/LatencyProbe.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kivo;
using namespace std::chrono_literals;
using test::ScriptedProbe;

namespace {
constexpr double kScale = 0.05;
} // namespace

class TestLatencyProbe : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setTimeScale(kScale); }
    void cleanup() { Clock::setTimeScale(1.0); }

    void connectTime_data() {
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<int>("latency");
        QTest::newRow("7 ms") << 7 << 3;
        QTest::newRow("1 ms is 0") << 1 << 0;
        QTest::newRow("2 ms") << 2 << 1;
        QTest::newRow("2001 ms") << 2001 << 1000;
    }
    void connectTime() {
        QFETCH(int, connectMs);
        QFETCH(int, latency);
        ScriptedProbe probe;
        probe.script(QStringLiteral("10.78.0.1"), 443, {ScriptedProbe::connect(connectMs)});
        int got = -1;
        test::runTask(
            [&]() -> QCoro::Task<> { got = co_await tcpConnectTime(QStringLiteral("10.78.0.1"), 443); });
        QCOMPARE(got, latency);
        QCOMPARE(probe.calls().size(), 1);
    }

    // Two failures, then a 40 ms connect: 20, after two waits of 500 ms.
    void retriesAfterFailures() {
        ScriptedProbe probe;
        probe.script(QStringLiteral("10.78.0.2"), 443,
                     {ScriptedProbe::fail(), ScriptedProbe::fail(), ScriptedProbe::connect(40)});
        int got = -1;
        QElapsedTimer timer;
        timer.start();
        test::runTask([&]() -> QCoro::Task<> { got = co_await tcpPing(QStringLiteral("10.78.0.2"), 443); });
        QCOMPARE(got, 20);
        QCOMPARE(probe.calls().size(), 3);
        QVERIFY(test::tookAtLeast(timer, 1000ms));
    }

    // Three failures: 99999, after a wait of 500 ms behind each try, the third's included.
    void threeFailures() {
        ScriptedProbe probe;
        QElapsedTimer timer;
        timer.start();
        int got = -1;
        test::runTask([&]() -> QCoro::Task<> { got = co_await tcpPing(QStringLiteral("10.78.0.3"), 443); });
        QCOMPARE(got, kPingFailedMs);
        QCOMPARE(probe.calls().size(), 3);
        QVERIFY(test::tookAtLeast(timer, 1500ms));
    }

    // The first answer other than 99999 ends the tries, a 0 included.
    void zeroEndsTheTries() {
        ScriptedProbe probe;
        probe.script(QStringLiteral("10.78.0.4"), 443,
                     {ScriptedProbe::connect(1), ScriptedProbe::connect(40)});
        int got = -1;
        test::runTask([&]() -> QCoro::Task<> { got = co_await tcpPing(QStringLiteral("10.78.0.4"), 443); });
        QCOMPARE(got, 0);
        QCOMPARE(probe.calls().size(), 1);
    }

    // The TCP probe for real, on this namespace's loopback: a listener answers (far under 2 ms, so
    // the latency rules would count it as failed), a closed port and a bad address fail.
    void tcpProbe() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const int port = server.serverPort();
        // Bound but not listening: refused, and no server of another test can be handed the port.
        QTcpSocket closedPort;
        QVERIFY(closedPort.bind(QHostAddress::LocalHost, 0));
        TcpConnectProbe tcp;
        std::optional<qint64> open, closed, nowhere;
        test::runTask([&]() -> QCoro::Task<> {
            open = co_await tcp.connectTime(QStringLiteral("127.0.0.1"), port);
            closed = co_await tcp.connectTime(QStringLiteral("127.0.0.1"), closedPort.localPort());
            nowhere = co_await tcp.connectTime(QStringLiteral("127.0.0.1"), 0);
        });
        QVERIFY(open && *open >= 0 && *open < 1000);
        QVERIFY(!closed);
        QVERIFY(!nowhere);
    }
};

QTEST_GUILESS_MAIN(TestLatencyProbe)
#include "test_latency_probe.moc"
