// The clock check against a time server of the test's own on loopback, and the repair rounds
// through the fake Windows commands (real processes).

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "data/InstallSettings.h"
#include "engine/ClockRepair.h"
#include "platform/CommandRunner.h"
#include "shell/AppServices.h"
#include "shell/kit/Messages.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// A port on loopback that nothing listens on: the query fails at once.
QString closedPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(probe.localPort());
}

// The installation's time servers, as the start-up hands them to the clock check.
QStringList& ntpServers() {
    static QStringList servers;
    return servers;
}

void useServers(const QStringList& servers) {
    ntpServers() = servers;
}

bool inSync() {
    bool result = false;
    runTask([&]() -> QCoro::Task<> { result = co_await isClockInSync(ntpServers()); });
    return result;
}

const QStringList kRoundLines = [] {
    return QStringList{QStringLiteral("net stop w32time || echo W32Time service was not running."),
                       QStringLiteral("w32tm /unregister"), QStringLiteral("w32tm /register"),
                       QStringLiteral("net start w32time")};
}();

} // namespace

class ClockRepairTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<QQuickItem> messageHost_;
    QString log_;
    QStringList messages_; // "text|#aarrggbb"

    // The shell lines the client ran, in order, and the commands the fake shell started from them.
    QStringList shellLines() const {
        QStringList lines;
        for (const auto& entry : readFakeWindowsLog(log_))
            if (entry["cmd"] == "cmd") lines << QString::fromStdString(entry["args"][1].get<std::string>());
        return lines;
    }
    QStringList startedCommands() const {
        QStringList started;
        for (const auto& entry : readFakeWindowsLog(log_)) {
            if (entry["cmd"] == "cmd") continue;
            QStringList words{QString::fromStdString(entry["cmd"].get<std::string>())};
            for (const auto& a : entry["args"])
                words << QString::fromStdString(a.get<std::string>());
            started << words.join(QLatin1Char(' '));
        }
        return started;
    }
    int resyncs() const {
        int n = 0;
        for (const auto& entry : readFakeWindowsLog(log_))
            if (entry["cmd"] == "w32tm" && !entry["args"].empty() && entry["args"][0] == "/resync") ++n;
        return n;
    }
    QStringList roundLines(const QString& peers) const {
        const QString resync = QStringLiteral("w32tm /resync /force");
        return kRoundLines +
               QStringList{QStringLiteral("w32tm /config /manualpeerlist:\"%1\" /syncfromflags:manual "
                                          "/reliable:YES /update")
                               .arg(peers),
                           resync, resync, resync};
    }
    void repair() {
        runTask([]() -> QCoro::Task<> { co_await repairSystemClock(ntpServers()); });
    }

private slots:
    void initTestCase() {
        services_ = std::make_unique<AppServices>(InstallSettings{});
        messageHost_ = std::make_unique<QQuickItem>();
        services_->messages.attachHost(messageHost_.get());
        connect(&services_->messages, &Messages::changed, this, [this] {
            const auto& center = services_->messages;
            if (center.showing())
                messages_ << center.text() + QLatin1Char('|') + center.color().name(QColor::HexArgb);
        });
    }
    void init() {
        data_ = std::make_unique<TestDataDir>();
        log_ = data_->file(QStringLiteral("fakewin.log"));
        useFakeWindowsCommands(log_);
        qunsetenv("KIVO_FAKEWIN_NET_FAIL");
        qunsetenv("KIVO_FAKEWIN_W32TM_FAIL");
        messages_.clear();
        // Query time-outs of 300 ms and repair waits of 0.1 to 0.2 s.
        Clock::setTimeScale(0.1);
    }
    void cleanup() {
        Clock::setTimeScale(1.0);
        ntpServers().clear();
    }

    // The first answering server decides; whole seconds, truncated, above 29 are out of sync.
    void firstAnswerDecides_data() {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("same time") << qint64(0) << true;
        QTest::newRow("29 s ahead") << qint64(29'000) << true;
        QTest::newRow("29.5 s ahead") << qint64(29'500) << true;
        QTest::newRow("29.5 s behind") << qint64(-29'500) << true;
        QTest::newRow("30.5 s ahead") << qint64(30'500) << false;
        QTest::newRow("30.5 s behind") << qint64(-30'500) << false;
        QTest::newRow("5 min ahead") << qint64(300'000) << false;
        QTest::newRow("a day behind") << qint64(-86'400'000) << false;
    }
    void firstAnswerDecides() {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, expected);
        NtpServer first, second;
        first.offset = [offsetMs] { return offsetMs; };
        second.offset = [offsetMs] { return offsetMs > 0 ? qint64(0) : qint64(300'000); };
        useServers({first.address(), second.address()});
        QCOMPARE(inSync(), expected);
        QCOMPARE(first.requests, 1);
        QCOMPARE(second.requests, 0);
    }

    // A clock exactly 30 s off is out of sync, whatever fraction of a second it stands at: the
    // server's time comes back to the millisecond, and the offset is not rounded down. The local
    // clock stands still, so the answer does not depend on how fast the loopback is.
    void exactlyThirtySecondsOff_data() {
        QTest::addColumn<qint64>("localMs");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("expected");
        for (const qint64 local :
             {qint64(1'700'000'000'123), qint64(1'700'000'000'999), qint64(1'700'000'000'001)}) {
            const QByteArray at = QByteArray::number(local % 1000).rightJustified(3, '0');
            QTest::addRow("+30.000 s at .%s", at.constData()) << local << qint64(30'000) << false;
            QTest::addRow("-30.000 s at .%s", at.constData()) << local << qint64(-30'000) << false;
            QTest::addRow("+29.999 s at .%s", at.constData()) << local << qint64(29'999) << true;
            QTest::addRow("-29.999 s at .%s", at.constData()) << local << qint64(-29'999) << true;
        }
    }
    void exactlyThirtySecondsOff() {
        QFETCH(qint64, localMs);
        QFETCH(qint64, offsetMs);
        QFETCH(bool, expected);
        NtpServer server;
        server.nowUs = [localMs] { return localMs * 1000; };
        server.offset = [offsetMs] { return offsetMs; };
        useServers({server.address()});
        Clock::setFixedNowMs(localMs);
        const bool result = inSync();
        Clock::setFixedNowMs(std::nullopt);
        QCOMPARE(result, expected);
        std::optional<qint64> offset;
        const QString address = server.address();
        Clock::setFixedNowMs(localMs);
        runTask([&]() -> QCoro::Task<> { offset = co_await queryNtpOffset(address); });
        Clock::setFixedNowMs(std::nullopt);
        QCOMPARE(offset, std::optional<qint64>(offsetMs));
    }

    // The same limit with both clocks running: the server stamps the request's arrival and its
    // answer's departure as a real one does, and the client's own times must be as fine as the
    // server's, or a millisecond lost on each side turns the answer in about half the runs.
    // Only exchanges that took under a millisecond in all are judged: the measured offset is off
    // by at most half the way there and back, so a busy machine's late wake-up (seen: 2 ms) is
    // not the client's error; slower ones are asked again.
    void limitWithRunningClocks_data() {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("expected");
        for (const qint64 ms : {qint64(29'999), qint64(30'000), qint64(30'001)}) {
            const QByteArray secs = QByteArray::number(double(ms) / 1000, 'f', 3);
            QTest::addRow("+%s s", secs.constData()) << ms << (ms < 30'000);
            QTest::addRow("-%s s", secs.constData()) << -ms << (ms < 30'000);
        }
    }
    void limitWithRunningClocks() {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, expected);
        NtpServer server;
        server.kernelReceiveTime = true;
        server.offset = [offsetMs] { return offsetMs; };
        useServers({server.address()});
        const QString address = server.address();
        constexpr int kRuns = 40;
        constexpr qint64 kQuickNs = 1'000'000;
        int asExpected = 0, exact = 0, judgedSync = 0, judgedQuery = 0, asked = 0;
        QStringList measured;
        // Runs one exchange; whether it took under a millisecond in all, and so is judged.
        const auto quick = [&asked](auto&& exchange) {
            QElapsedTimer took;
            took.start();
            exchange();
            ++asked;
            return took.nsecsElapsed() < kQuickNs;
        };
        for (int tries = 0; tries < 25 * kRuns && (judgedSync < kRuns || judgedQuery < kRuns); ++tries) {
            bool result = false;
            if (judgedSync < kRuns && quick([&] { result = inSync(); })) {
                ++judgedSync;
                if (result == expected) ++asExpected;
            }
            std::optional<qint64> offset;
            if (judgedQuery < kRuns &&
                quick([&] { runTask([&]() -> QCoro::Task<> { offset = co_await queryNtpOffset(address); }); })) {
                ++judgedQuery;
                if (offset == offsetMs)
                    ++exact;
                else
                    measured << (offset ? QString::number(*offset) : QStringLiteral("none"));
            }
        }
        QVERIFY2(judgedSync == kRuns && judgedQuery == kRuns,
                 qPrintable(QStringLiteral("only %1 and %2 of %3 exchanges took under a millisecond")
                                .arg(judgedSync).arg(judgedQuery).arg(asked)));
        QCOMPARE(server.requests, asked);
        QCOMPARE(asExpected, kRuns);
        QVERIFY2(exact == kRuns, qPrintable(QStringLiteral("offsets off: %1").arg(measured.join(u' '))));
    }

    // The local clock moved, not the server: the offset is measured against the clock seam.
    void localClockOff() {
        NtpServer server;
        useServers({server.address()});
        Clock::setNowOffsetMs(-120'000);
        const bool result = inSync();
        Clock::setNowOffsetMs(0);
        QVERIFY(!result);
        QVERIFY(inSync());
    }

    // A fast test scales the 3 s query time-out down to a few milliseconds; a loopback answer that
    // a busy machine delivers late must still be heard, or the check reads a silent server.
    void lateLoopbackAnswerIsHeard() {
        Clock::setTimeScale(0.01);
        NtpServer server;
        server.answerDelayMs = 60;
        server.offset = [] { return qint64(120'000); };
        std::optional<qint64> offset;
        const QString address = server.address();
        runTask([&]() -> QCoro::Task<> { offset = co_await queryNtpOffset(address); });
        QVERIFY(offset.has_value());
        QVERIFY2(std::llabs(*offset - 120'000) < 1000, qPrintable(QString::number(*offset)));
        useServers({address});
        QVERIFY(!inSync());
    }

    void silentServerIsSkipped() {
        NtpServer silent, late;
        silent.silent = true;
        late.offset = [] { return qint64(300'000); };
        useServers({silent.address(), closedPort(), late.address()});
        QVERIFY(!inSync());
        QCOMPARE(silent.requests, 1);
        QCOMPARE(late.requests, 1);
    }

    void everyServerSilent() {
        NtpServer a, b, c;
        a.silent = b.silent = c.silent = true;
        useServers({a.address(), closedPort(), b.address(), QStringLiteral("not a host name"), c.address()});
        QVERIFY(inSync());
        QCOMPARE(a.requests + b.requests + c.requests, 3);
        // No answer: neither the repair nor the warning.
        bool warned = false;
        const auto dialog = [&]() -> QCoro::Task<> {
            warned = true;
            co_return;
        };
        repair();
        runTask([&]() -> QCoro::Task<> { co_await checkClockAndWarn(ntpServers(), dialog); });
        QVERIFY(!warned);
        QVERIFY(readFakeWindowsLog(log_).empty());
        QVERIFY(messages_.isEmpty());
    }

    // A malformed answer fails that server's query; the next server is asked.
    void malformedAnswer_data() {
        QTest::addColumn<std::function<void(QByteArray&)>>("shape");
        QTest::newRow("short") << std::function<void(QByteArray&)>([](QByteArray& r) { r.truncate(40); });
        QTest::newRow("client mode") << std::function<void(QByteArray&)>([](QByteArray& r) { r[0] = 0x23; });
        QTest::newRow("refusal, stratum 0")
            << std::function<void(QByteArray&)>([](QByteArray& r) { r[1] = 0; });
        QTest::newRow("unsynchronised server")
            << std::function<void(QByteArray&)>([](QByteArray& r) { r[0] = static_cast<char>(0xE4); });
        QTest::newRow("not our request")
            << std::function<void(QByteArray&)>([](QByteArray& r) { r[31] = static_cast<char>(r[31] ^ 1); });
        QTest::newRow("no transmit time") << std::function<void(QByteArray&)>(
            [](QByteArray& r) { std::fill(r.begin() + 40, r.end(), '\0'); });
        QTest::newRow("garbage") << std::function<void(QByteArray&)>([](QByteArray& r) { r.fill('\xff'); });
    }
    void malformedAnswer() {
        QFETCH(std::function<void(QByteArray&)>, shape);
        NtpServer broken, good;
        broken.offset = [] { return qint64(300'000); };
        broken.shape = shape;
        useServers({broken.address(), good.address()});
        QVERIFY(inSync());
        QCOMPARE(broken.requests, 1);
        QCOMPARE(good.requests, 1);

        std::optional<qint64> offset = 0;
        const QString address = broken.address();
        runTask([&]() -> QCoro::Task<> { offset = co_await queryNtpOffset(address); });
        QVERIFY(!offset.has_value());
    }

    void plainServerNames_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("plain");
        QTest::newRow("name") << QStringLiteral("time.windows.com") << true;
        QTest::newRow("address and port") << QStringLiteral("127.0.0.1:12345") << true;
        QTest::newRow("IPv6 and port") << QStringLiteral("[::1]:123") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("quote") << QStringLiteral("a\" & del x & \"b") << false;
        QTest::newRow("command chain") << QStringLiteral("ntp.org&calc") << false;
        QTest::newRow("pipe") << QStringLiteral("ntp.org|more") << false;
        QTest::newRow("percent") << QStringLiteral("%COMSPEC%") << false;
        QTest::newRow("blank") << QStringLiteral("ntp org") << false;
        QTest::newRow("bad port") << QStringLiteral("ntp.org:99999") << false;
    }
    void plainServerNames() {
        QFETCH(QString, server);
        QFETCH(bool, plain);
        QCOMPARE(isPlainServerName(server), plain);
        QCOMPARE(ntpPeerList({QStringLiteral("a.org"), server}),
                 plain ? QStringLiteral("a.org, ") + server : QStringLiteral("a.org"));
    }

    // The resync that the second round forces brings the server's view of this clock back.
    void repairSucceedsInSecondRound() {
        NtpServer server;
        server.offset = [this] { return resyncs() >= 6 ? qint64(0) : qint64(300'000); };
        const QString other = closedPort();
        useServers({server.address(), QStringLiteral("bad\" & del /q x & \""), other});
        repair();
        const QString green = QColor::fromRgba(kMessageGreen).name(QColor::HexArgb);
        QCOMPARE(messages_, (QStringList{QStringLiteral("fix_timezone 1/3|") + green,
                                         QStringLiteral("fix_timezone 2/3|") + green}));
        const QStringList round = roundLines(server.address() + QStringLiteral(", ") + other);
        QCOMPARE(shellLines(), round + round);
        const QStringList started{QStringLiteral("net stop w32time"),
                                  QStringLiteral("w32tm /unregister"),
                                  QStringLiteral("w32tm /register"),
                                  QStringLiteral("net start w32time"),
                                  QStringLiteral("w32tm /config /manualpeerlist:%1, %2 /syncfromflags:manual "
                                                 "/reliable:YES /update")
                                      .arg(server.address(), other),
                                  QStringLiteral("w32tm /resync /force"),
                                  QStringLiteral("w32tm /resync /force"),
                                  QStringLiteral("w32tm /resync /force")};
        QCOMPARE(startedCommands(), started + started);
        // Checks: before and after round 1, before and after round 2.
        QCOMPARE(server.requests, 4);
    }

    void inSyncNeedsNoRepair() {
        NtpServer server;
        server.offset = [] { return qint64(29'000); };
        useServers({server.address()});
        repair();
        QVERIFY(messages_.isEmpty());
        QVERIFY(readFakeWindowsLog(log_).empty());
    }

    // Failing commands do not stop a round; after three rounds the red message, then the warning.
    void threeFailedRounds_data() {
        QTest::addColumn<bool>("commandsFail");
        QTest::newRow("commands succeed") << false;
        QTest::newRow("commands fail") << true;
    }
    void threeFailedRounds() {
        QFETCH(bool, commandsFail);
        if (commandsFail) {
            qputenv("KIVO_FAKEWIN_NET_FAIL", "1");
            qputenv("KIVO_FAKEWIN_W32TM_FAIL", "1");
        }
        NtpServer server;
        server.offset = [] { return qint64(-600'000); };
        useServers({server.address()});
        repair();
        const QString green = QColor::fromRgba(kMessageGreen).name(QColor::HexArgb);
        QCOMPARE(messages_, (QStringList{QStringLiteral("fix_timezone 1/3|") + green,
                                         QStringLiteral("fix_timezone 2/3|") + green,
                                         QStringLiteral("fix_timezone 3/3|") + green,
                                         QStringLiteral("fix_timezone_failed|") +
                                             QColor::fromRgba(kMessageRed).name(QColor::HexArgb)}));
        const QStringList round = roundLines(server.address());
        QCOMPARE(shellLines(), round + round + round);
        QCOMPARE(resyncs(), 9);
        QCOMPARE(server.requests, 6);

        int warnings = 0;
        bool awaited = false;
        const auto dialog = [&]() -> QCoro::Task<> {
            ++warnings;
            co_await Clock::sleepFor(std::chrono::milliseconds(500));
            awaited = true;
        };
        runTask([&]() -> QCoro::Task<> {
            co_await checkClockAndWarn(ntpServers(), dialog);
            CO_VERIFY(awaited);
        });
        QCOMPARE(warnings, 1);
    }

    // The first line stops the service when it runs and says so when it did not.
    void stopLineToleratesStoppedService_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("output");
        QTest::newRow("running") << false << QStringLiteral("stopped successfully");
        QTest::newRow("not running") << true << QStringLiteral("W32Time service was not running.");
    }
    void stopLineToleratesStoppedService() {
        QFETCH(bool, stopped);
        QFETCH(QString, output);
        if (stopped) qputenv("KIVO_FAKEWIN_NET_FAIL", "1");
        CommandResult result;
        runTask([&]() -> QCoro::Task<> { result = co_await runShellCommand(kRoundLines[0]); });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(QString::fromUtf8(result.standardOutput).contains(output),
                 result.standardOutput.constData());
    }

    void warningOnlyWhenOff() {
        NtpServer server;
        useServers({server.address()});
        int warnings = 0;
        const auto dialog = [&]() -> QCoro::Task<> {
            ++warnings;
            co_return;
        };
        runTask([&]() -> QCoro::Task<> { co_await checkClockAndWarn(ntpServers(), dialog); });
        QCOMPARE(warnings, 0);
        // No dialog given (no page shown): the check ends quietly.
        server.offset = [] { return qint64(100'000); };
        runTask([]() -> QCoro::Task<> { co_await checkClockAndWarn(ntpServers(), {}); });
        QCOMPARE(warnings, 0);
    }
};

QTEST_MAIN(ClockRepairTest)
#include "test_clock_repair.moc"
