// The baseline's speed-test client: the network's documents, and the whole measurement against
// stand-in servers of the network on loopback (kivo-speedhost), with throttled downloads, a server
// that never sends its test files, and configurations that do not answer.
#include "base/Clock.h"
#include "engine/SpeedTest.h"
#include "support/SpeedHost.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <cmath>

using namespace kivo;
using namespace std::chrono_literals;
using test::SpeedHost;

namespace {

constexpr double kScale = 0.05;

QUrl configOf(const SpeedHost& host) {
    return QUrl(QStringLiteral("http://%1/speedtest-config.php").arg(host.listener(0)));
}
QUrl serversOf(const SpeedHost& host) {
    return QUrl(QStringLiteral("http://%1/speedtest-servers-static.php").arg(host.listener(0)));
}

double measure(const QUrl& config, const QUrl& servers, NetworkMaker makeNetwork = {}) {
    double result = -1;
    test::runTask([&]() -> QCoro::Task<> {
        SpeedTestClient client(config, servers, std::move(makeNetwork));
        result = co_await measureBaselineSpeed(client);
    });
    return result;
}

// The servers' test-file requests (not the latency checks).
int downloadsOf(const SpeedHost& host, const QString& listener) {
    int n = 0;
    for (const auto& r : host.requests(listener))
        if (QString::fromStdString(r.value("path", "")).contains(QLatin1String("/random"))) ++n;
    return n;
}

} // namespace

class TestSpeedTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setTimeScale(kScale); }
    void cleanup() { Clock::setTimeScale(1.0); }

    void configDocument_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("perUrl");
        QTest::addColumn<int>("lengthSecs");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("full") << QByteArray(
                                     "<?xml version=\"1.0\"?><settings><client ip=\"1.2.3.4\" lat=\"22.3\" "
                                     "lon=\"114.2\"/><server-config threadcount=\"2\" ignoreids=\"7, 9\"/>"
                                     "<download testlength=\"6\" threadsperurl=\"3\"/></settings>")
                              << true << 2 << 3 << 6 << QStringList{"7", "9"};
        QTest::newRow("only the client") << QByteArray("<settings><client lat=\"1\" lon=\"2\"/></settings>")
                                         << true << 4 << 4 << 10 << QStringList{};
        QTest::newRow("streams bounded")
            << QByteArray("<settings><server-config threadcount=\"500\"/></settings>") << true << 8 << 4 << 10
            << QStringList{};
        QTest::newRow("cut off") << QByteArray("<settings><client lat=\"1\"") << false << 0 << 0 << 0
                                 << QStringList{};
        QTest::newRow("not the configuration")
            << QByteArray("<html><body>moved</body></html>") << false << 0 << 0 << 0 << QStringList{};
    }
    void configDocument() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, reads);
        try {
            const SpeedTestConfig c = parseSpeedTestConfig(xml);
            QVERIFY(reads);
            QFETCH(int, threads);
            QFETCH(int, perUrl);
            QFETCH(int, lengthSecs);
            QFETCH(QStringList, ignored);
            QCOMPARE(c.threads, threads);
            QCOMPARE(c.threadsPerUrl, perUrl);
            QCOMPARE(c.testLengthSecs, lengthSecs);
            QCOMPARE(c.ignoreIds, QSet<QString>(ignored.begin(), ignored.end()));
        } catch (const SpeedTestError&) {
            QVERIFY(!reads);
        }
    }

    // Closest first; ignored ids and addresses that are not web addresses are left out.
    void serverList() {
        SpeedTestConfig config;
        config.lat = 22.3;
        config.lon = 114.2;
        config.ignoreIds = {QStringLiteral("3")};
        const QByteArray xml =
            "<settings><servers>"
            "<server url=\"http://far.test/speedtest/upload.php\" lat=\"51.5\" lon=\"-0.1\" id=\"1\"/>"
            "<server url=\"http://near.test:8080/speedtest/upload.php\" lat=\"22.2\" lon=\"114.1\" id=\"2\"/>"
            "<server url=\"http://ignored.test/speedtest/upload.php\" lat=\"22.3\" lon=\"114.2\" id=\"3\"/>"
            "<server url=\"ftp://files.test/upload.php\" lat=\"22.3\" lon=\"114.2\" id=\"4\"/>"
            "<server url=\"javascript:alert(1)\" lat=\"22.3\" lon=\"114.2\" id=\"5\"/>"
            "<server url=\"https://mid.test/speedtest/upload.php\" lat=\"35.7\" lon=\"139.7\" id=\"6\"/>"
            "</servers></settings>";
        const QList<SpeedTestServer> servers = parseSpeedTestServers(xml, config);
        QStringList ids;
        for (const auto& s : servers)
            ids << s.id;
        QCOMPARE(ids, (QStringList{"2", "6", "1"}));
        QVERIFY(servers[0].distanceKm < 20);
        QVERIFY_THROWS_EXCEPTION(SpeedTestError, parseSpeedTestServers("<settings><servers><server", config));
    }

    // The latency ranking picks the near server, and only it gets the download; the result is its
    // line's rate (4 MB/s shared by all streams) in MB/s.
    void baselineFromTheBestServer() {
        // The 60 s cap stays on the wall clock: a slower scale keeps the load far from it.
        Clock::setTimeScale(0.2);
        SpeedHost host({"--speedtest", "127.0.0.1:0,rate=2000000,latency=300", "--speedtest",
                        "127.0.0.1:0,rate=4000000,latency=20"});
        QVERIFY(host.isRunning());
        // Latencies and the download's length as the servers' figures give them, not as the machine
        // managed to run them.
        test::LineClock line(host);
        const double mbs = measure(configOf(host), serversOf(host), line.maker());
        QVERIFY2(mbs > 4.0 * 0.6 && mbs < 4.0 * 1.1, qPrintable(QString::number(mbs)));
        // The client's own formula over exact byte counts: 4 000 000 bytes a second are 4 MB/s.
        QVERIFY2(std::abs(mbs - 4.0) < 0.01, qPrintable(QString::number(mbs)));
        QVERIFY(line.elapsedMs() >= 10000);
        QCOMPARE(downloadsOf(host, host.listener(0)), 0);
        QVERIFY(downloadsOf(host, host.listener(1)) >= 4);
        // Three latency checks of each server.
        int latencyChecks = 0;
        for (const auto& r : host.requests(host.listener(0)))
            if (r.value("path", "") == "/speedtest/latency.txt") ++latencyChecks;
        QCOMPARE(latencyChecks, 3);
    }

    // A server that sends its headers and then nothing: the 60 s cap ends the test with the
    // fall-back of 40 Mbit/s.
    void timeoutFallsBack() {
        SpeedHost host({"--speedtest", "127.0.0.1:0,latency=5,mode=timeout"});
        QVERIFY(host.isRunning());
        QElapsedTimer timer;
        timer.start();
        const double mbs = measure(configOf(host), serversOf(host));
        QCOMPARE(mbs, 5.0);
        QVERIFY(test::tookAtLeast(timer, kBaselineTimeout));
    }

    void failedSetUpIsZero_data() {
        QTest::addColumn<QString>("configMode");
        QTest::addColumn<bool>("noAddress");
        QTest::newRow("configuration missing") << "missing" << false;
        QTest::newRow("configuration broken") << "broken" << false;
        QTest::newRow("no address configured") << "ok" << true;
    }
    void failedSetUpIsZero() {
        QFETCH(QString, configMode);
        QFETCH(bool, noAddress);
        SpeedHost host({"--speedtest", "127.0.0.1:0,latency=5", "--config-mode", configMode});
        QVERIFY(host.isRunning());
        QCOMPARE(measure(noAddress ? QUrl() : configOf(host), serversOf(host)), 0.0);
        QCOMPARE(downloadsOf(host, host.listener(0)), 0);
    }

    // Nobody answers the latency checks (the list names a server that is not there).
    void noServerAnswers() {
        SpeedHost host({"--speedtest", "127.0.0.1:0,latency=5"});
        QVERIFY(host.isRunning());
        SpeedTestClient client(configOf(host), serversOf(host));
        bool threw = false;
        test::runTask([&]() -> QCoro::Task<> {
            SpeedTestServer gone;
            gone.url = QUrl(QStringLiteral("http://127.0.0.1:1/speedtest/upload.php"));
            try {
                co_await client.bestServers({gone});
            } catch (const SpeedTestError&) {
                threw = true;
            }
        });
        QVERIFY(threw);
    }
};

QTEST_GUILESS_MAIN(TestSpeedTest)
#include "test_speed_test.moc"
