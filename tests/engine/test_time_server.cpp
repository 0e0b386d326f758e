// The dev backend's time server (kivo-devbackend --ntp-port), which the demo and the journeys name
// first among the time servers, and its clock route: the SNTP answer, the shift that
// POST /_control/clock sets, and the client's clock check reading that shift (real processes).

#include "engine/ClockRepair.h"
#include "support/DevBackend.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// An NTP timestamp as microseconds of the Unix epoch (the fraction cut, as it is at most 1 us).
qint64 unixUs(const char* at) {
    const quint64 stamp = qFromBigEndian<quint64>(at);
    const qint64 secs = qint64(stamp >> 32) - qint64(kNtpEpochOffsetSecs);
    return secs * 1'000'000 + qint64(((stamp & 0xFFFFFFFFULL) * 1'000'000) >> 32);
}

struct Exchange {
    QByteArray request, answer;
    qint64 sentUs = 0, receivedUs = 0; // this machine's clock around the exchange
};

// One SNTP request, as a client sends it; waits for the answer itself, however long it takes.
std::optional<Exchange> ask(int port) {
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0)) return std::nullopt;
    Exchange e;
    e.request = QByteArray(48, '\0');
    e.request[0] = static_cast<char>((4 << 3) | 3); // version 4, client
    e.sentUs = systemNowUs();
    qToBigEndian<quint64>(ntpTimestamp(e.sentUs), e.request.data() + 40);
    socket.writeDatagram(e.request, QHostAddress::LocalHost, quint16(port));
    while (!socket.hasPendingDatagrams())
        if (!socket.waitForReadyRead(30000)) return std::nullopt;
    e.answer.resize(int(socket.pendingDatagramSize()));
    socket.readDatagram(e.answer.data(), e.answer.size());
    e.receivedUs = systemNowUs();
    return e;
}

} // namespace

class TimeServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevBackend> backend_;

    void setClock(double seconds) {
        const auto answer = backend_->call("POST", "/_control/clock",
                                           DevBackend::Json{{"offsetSeconds", seconds}}.dump());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body.value("offsetSeconds", 0.0), seconds);
    }

private slots:
    void initTestCase() {
        backend_ = std::make_unique<DevBackend>(buildDir() + QStringLiteral("/kivovpn-settings.json"),
                                                sourceDir() + QStringLiteral("/devbackend/demo-data.json"), 0,
                                                DevBackend::TimeServer::On);
        QVERIFY(backend_->isRunning());
        QVERIFY(backend_->ntpPort() > 0);
    }
    void cleanupTestCase() { backend_.reset(); }

    // Each shift the route sets is the one the route reads back, the one in the server's answer and
    // the one the client's clock check measures; within the 29 s limit the clock counts as in sync.
    void shiftedAnswers_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("inSync");
        QTest::newRow("true time") << 0.0 << true;
        QTest::newRow("20 s ahead") << 20.0 << true;
        QTest::newRow("5 min ahead") << 300.0 << false;
        QTest::newRow("5 min behind") << -300.0 << false;
        QTest::newRow("90.5 s behind") << -90.5 << false;
        QTest::newRow("a year ahead") << 365.0 * 86400 << false;
    }
    void shiftedAnswers() {
        QFETCH(double, seconds);
        QFETCH(bool, inSync);
        setClock(seconds);
        const auto read = backend_->call("GET", "/_control/clock");
        QCOMPARE(read.status, 200);
        QCOMPARE(read.body.value("offsetSeconds", 0.0), seconds);

        const auto e = ask(backend_->ntpPort());
        QVERIFY2(e, "the time server did not answer");
        QCOMPARE(e->answer.size(), 48);
        const auto head = static_cast<unsigned char>(e->answer[0]);
        QCOMPARE(head & 7, 4);        // a server's answer
        QCOMPARE((head >> 3) & 7, 4); // of version 4
        QCOMPARE(head >> 6, 0);       // no leap second warning, the clock synchronised
        const int stratum = static_cast<unsigned char>(e->answer[1]);
        QVERIFY2(stratum >= 1 && stratum <= 15, qPrintable(QString::number(stratum)));
        // The originate stamp is the request's transmit stamp, byte for byte.
        QCOMPARE(e->answer.mid(24, 8), e->request.mid(40, 8));
        // Received and sent between the request leaving and the answer arriving, on the shifted
        // clock (the server stamps whole milliseconds, so up to 1 ms early).
        const qint64 shiftUs = qint64(seconds * 1'000'000);
        const qint64 received = unixUs(e->answer.constData() + 32);
        const qint64 sent = unixUs(e->answer.constData() + 40);
        QVERIFY2(received >= e->sentUs + shiftUs - 1001, qPrintable(QString::number(received - e->sentUs - shiftUs)));
        QVERIFY(sent >= received);
        QVERIFY2(sent <= e->receivedUs + shiftUs, qPrintable(QString::number(sent - e->receivedUs - shiftUs)));

        // The client's own query: its offset is the shift, give or take half the time it took.
        const QString server = QStringLiteral("127.0.0.1:%1").arg(backend_->ntpPort());
        std::optional<qint64> offsetMs;
        QElapsedTimer took;
        took.start();
        runTask([&]() -> QCoro::Task<> { offsetMs = co_await queryNtpOffset(server); });
        const qint64 slackMs = took.elapsed() / 2 + 2;
        QVERIFY2(offsetMs, "the client's query had no answer");
        QVERIFY2(qAbs(*offsetMs - qint64(seconds * 1000)) <= slackMs,
                 qPrintable(QStringLiteral("%1 ms, shift %2 s").arg(*offsetMs).arg(seconds)));
        bool synced = !inSync;
        runTask([&]() -> QCoro::Task<> { synced = co_await isClockInSync({server}); });
        QCOMPARE(synced, inSync);
    }

    // A change the route cannot read leaves the clock as it was.
    void refusedChanges_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no offset") << QByteArray("{}");
        QTest::newRow("offset as text") << QByteArray(R"({"offsetSeconds":"300"})");
        QTest::newRow("not an object") << QByteArray("300");
    }
    void refusedChanges() {
        QFETCH(QByteArray, body);
        setClock(42);
        const auto answer = backend_->call("POST", "/_control/clock", body.toStdString());
        QCOMPARE(answer.status, 400);
        QCOMPARE(backend_->call("GET", "/_control/clock").body.value("offsetSeconds", 0.0), 42.0);
        setClock(0);
    }

    // Started without a time server, the route says there is none.
    void withoutTimeServer() {
        DevBackend plain(buildDir() + QStringLiteral("/kivovpn-settings.json"),
                         sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(plain.isRunning());
        QCOMPARE(plain.ntpPort(), 0);
        QCOMPARE(plain.call("GET", "/_control/clock").status, 404);
        QCOMPARE(plain.call("POST", "/_control/clock", R"({"offsetSeconds":300})").status, 404);
    }
};

QTEST_MAIN(TimeServerTest)
#include "test_time_server.moc"
