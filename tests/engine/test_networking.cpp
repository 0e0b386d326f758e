// Port release and firewall rules with the fake Windows commands as real processes. The processes
// that hold a port are real too: copies of this test program (they count as an earlier instance of
// "this program") and a python3 listener (another program). Uses the fixed ports 7889-7891.

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "engine/EngineStartup.h"
#include "engine/Firewall.h"
#include "engine/PortRelease.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A child process that is ended, if still running, when it goes out of scope.
struct EndOnExit {
    void operator()(QProcess* p) const {
        // A child that is still running is killed and given up to 10 s to end before its QProcess
        // is deleted.
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
        delete p;
    }
};
using Child = std::unique_ptr<QProcess, EndOnExit>;

// A loaded machine can take seconds to start a process: wait for its line itself, not a time.
bool saidReady(QProcess* p) {
    // The output is gathered across reads until "ready" appears, within 120 s in all. A time-out,
    // or a process that stops writing, gives false.
    if (!p->waitForStarted()) return false;
    QByteArray out;
    QDeadlineTimer deadline(120000);
    while (!out.contains("ready")) {
        if (deadline.hasExpired() || !p->waitForReadyRead(int(deadline.remainingTime()))) return false;
        out += p->readAllStandardOutput();
    }
    return true;
}

// This program started again in a helper mode: it prints "ready" and waits to be ended.
Child startHelper(const QStringList& args) {
    // Runs this test binary again with the helper arguments. main sends them to helperMain, and a
    // helper that never says "ready" yields a null Child for the caller's QVERIFY.
    Child p(new QProcess);
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments(args);
    p->start();
    return saidReady(p.get()) ? std::move(p) : nullptr;
}

Child startPythonListener(const QString& host, int port) {
    Child p(new QProcess);
    p->setProgram(QStringLiteral("python3"));
    // The script uses IPv6 when the host has a colon. Port 0 binds any free port. The 600 s sleep
    // keeps it listening until EndOnExit kills it.
    p->setArguments(
        {QStringLiteral("-c"),
         QStringLiteral("import socket, sys, time\n"
                        "s = socket.socket(socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET)\n"
                        "s.bind((sys.argv[1], int(sys.argv[2])))\n"
                        "s.listen()\n"
                        "print('ready', flush=True)\n"
                        "time.sleep(600)\n"),
         host, QString::number(port)});
    p->start();
    return saidReady(p.get()) ? std::move(p) : nullptr;
}

bool running(QProcess* p) {
    // Accepts a null child as not running.
    return p && p->state() == QProcess::Running;
}

} // namespace

class NetworkingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDataDir> data_;
    QString log_;
    // The PATH at the start of the run, restored in init and cleanup because netstatFixture and
    // the empty-PATH case change it.
    QByteArray path_;

    // netstat answers with these lines instead of the machine's sockets.
    void netstatFixture(const QStringList& lines) {
        // Writes a netstat-style table with a header followed by the given lines, plus an
        // executable sh script named netstat that prints it. The script's folder is put first on
        // PATH, so releasePort's netstat call reads the table.
        const QString dir = data_->file(QStringLiteral("fixture-bin"));
        // writeFile returns the path it wrote, and the script cats that path.
        const QString table =
            writeFile(data_->file(QStringLiteral("netstat.txt")),
                      ("\nActive Connections\n\n  Proto  Local Address          Foreign Address "
                       "       State           PID\n" +
                       lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                          .toUtf8());
        const QString script = writeFile(QDir(dir).filePath(QStringLiteral("netstat")),
                                         ("#!/bin/sh\ncat '" + table + "'\n").toUtf8());
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        qputenv("PATH", dir.toUtf8() + ':' + qgetenv("PATH"));
    }

    Json logOf(const char* cmd) {
        // The fake command log's entries hold "cmd" and "args". Only entries of the given command
        // are kept, in log order.
        Json some = Json::array();
        for (const auto& l : readFakeWindowsLog(log_))
            if (l["cmd"] == cmd) some.push_back(l);
        return some;
    }

    QList<qint64> killedPids() {
        QList<qint64> pids;
        // taskkill is called as /F /PID <pid>, so the process id is the third argument.
        for (const auto& l : logOf("taskkill"))
            pids << QString::fromStdString(l["args"][2]).toLongLong();
        return pids;
    }

private slots:
    void initTestCase() {
        // Every Clock wait in the code under test runs a thousand times faster for the whole run.
        Clock::setTimeScale(0.001);
        path_ = qgetenv("PATH");
    }

    void init() {
        qputenv("PATH", path_);
        data_ = std::make_unique<TestDataDir>();
        log_ = data_->file(QStringLiteral("fakewin.log"));
        // A fresh folder and log for each case, with the fake Windows commands logging into it.
        useFakeWindowsCommands(log_);
    }

    void cleanup() {
        qputenv("PATH", path_);
        data_.reset();
    }

    void releasePortReadsTheLocalPortExactly_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ended");
        QTest::newRow("local 0.0.0.0:7889")
            << QStringLiteral("  TCP    0.0.0.0:7889    0.0.0.0:0    LISTENING    {ours}") << true;
        QTest::newRow("local [::]:7889")
            << QStringLiteral("  TCP    [::]:7889    [::]:0    LISTENING    {ours}") << true;
        QTest::newRow("foreign address on 7889")
            << QStringLiteral("  TCP    127.0.0.1:51000    127.0.0.1:7889    ESTABLISHED    {ours}") << false;
        QTest::newRow("local 17889") << QStringLiteral(
                                            "  TCP    0.0.0.0:17889    0.0.0.0:0    LISTENING    {ours}")
                                     << false;
        QTest::newRow("local 78890") << QStringLiteral(
                                            "  TCP    0.0.0.0:78890    0.0.0.0:0    LISTENING    {ours}")
                                     << false;
        // Process id 0, this test process and another program are never ended, even on the right
        // port.
        QTest::newRow("process id 0")
            << QStringLiteral("  TCP    0.0.0.0:7889    0.0.0.0:0    LISTENING    0") << false;
        QTest::newRow("this process")
            << QStringLiteral("  TCP    0.0.0.0:7889    0.0.0.0:0    LISTENING    {self}") << false;
        QTest::newRow("another program")
            << QStringLiteral("  TCP    0.0.0.0:7889    0.0.0.0:0    LISTENING    {other}") << false;
    }
    void releasePortReadsTheLocalPortExactly() {
        QFETCH(QString, line);
        QFETCH(bool, ended);
        // A copy of this program counts as an earlier instance, and the python listener counts as
        // another program.
        auto ours = startHelper({QStringLiteral("--idle")});
        QVERIFY(ours);
        const qint64 oursPid = ours->processId();
        // The listener binds any free port. Only its process id appears in the table.
        auto other = startPythonListener(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(other);
        // Replaces {ours}, {self} and {other} with the real process ids.
        netstatFixture(
            {line.replace(QStringLiteral("{ours}"), QString::number(oursPid))
                 .replace(QStringLiteral("{self}"), QString::number(QCoreApplication::applicationPid()))
                 .replace(QStringLiteral("{other}"), QString::number(other->processId()))});

        runTask([]() -> QCoro::Task<> { co_await releasePort(7889); });

        const Json cmd = logOf("cmd");
        QCOMPARE(int(cmd.size()), 1);
        // netstat is asked exactly once, through cmd with findstr on the port.
        QCOMPARE_JSON(cmd[0]["args"], Json::array({"/c", "netstat -aon | findstr :7889"}));
        QCOMPARE(killedPids(), ended ? QList<qint64>{oursPid} : QList<qint64>{});
        if (ended) {
            // QTRY waits until the killed helper has really ended.
            QTRY_VERIFY(!running(ours.get()));
            QCOMPARE_JSON(logOf("taskkill")[0]["args"], Json::array({"/F", "/PID", std::to_string(oursPid)}));
        } else {
            QVERIFY(running(ours.get()));
        }
        // The python listener survives in every row.
        QVERIFY(running(other.get()));
    }

    void releasePortEndsOnlyAnEarlierInstance() {
        if (!portBindable(7889)) QSKIP("port 7889 is in use on this machine");
        auto ours = startHelper({QStringLiteral("--hold-port"), QStringLiteral("7889")});
        QVERIFY(ours);
        const qint64 oursPid = ours->processId();
        auto other = startPythonListener(QStringLiteral("::1"), 7889);
        QVERIFY(other);

        runTask([]() -> QCoro::Task<> { co_await releasePort(7889); });

        // Only the copy of this program is ended. The python listener on the same port keeps
        // running.
        QTRY_VERIFY(!running(ours.get()));
        QCOMPARE(killedPids(), QList<qint64>{oursPid});
        QVERIFY(running(other.get()));
    }

    void releasePortWithNothingListedEndsNothing() {
        netstatFixture({});
        runTask([]() -> QCoro::Task<> { co_await releasePort(7889); });
        // netstat is still asked once. An empty table kills nothing.
        QCOMPARE(int(logOf("cmd").size()), 1);
        QCOMPARE(int(logOf("taskkill").size()), 0);
    }

    void releasePortWithoutTheCommandsGoesOn() {
        // PATH names a folder that holds no commands, so none can run and none is logged.
        // releasePort still completes.
        qputenv("PATH", data_->file(QStringLiteral("empty")).toUtf8());
        runTask([]() -> QCoro::Task<> { co_await releasePort(7889); });
        QCOMPARE(int(readFakeWindowsLog(log_).size()), 0);
    }

    void startUpReleasesTheThreePortsInOrder() {
        std::vector<Child> helpers;
        QList<qint64> pids;
        QStringList lines;
        // The ports are listed out of order, 7891, 7889, 7890, with one helper each.
        for (int port : {7891, 7889, 7890}) {
            helpers.push_back(startHelper({QStringLiteral("--idle")}));
            QVERIFY(helpers.back());
            pids << helpers.back()->processId();
            lines << QStringLiteral("  TCP    127.0.0.1:%1    0.0.0.0:0    LISTENING    %2")
                         .arg(port)
                         .arg(helpers.back()->processId());
        }
        netstatFixture(lines);

        runTask([]() -> QCoro::Task<> { co_await releaseStartupPorts(); });

        QStringList asked;
        for (const auto& l : logOf("cmd"))
            asked << QString::fromStdString(l["args"][1]);
        // releaseStartupPorts asks for 7889, 7890 and 7891 in that order, whatever the table's
        // order.
        QCOMPARE(asked, QStringList({QStringLiteral("netstat -aon | findstr :7889"),
                                     QStringLiteral("netstat -aon | findstr :7890"),
                                     QStringLiteral("netstat -aon | findstr :7891")}));
        // Kills follow that order: 7889 is pids[1], 7890 is pids[2], 7891 is pids[0].
        QCOMPARE(killedPids(), QList<qint64>({pids[1], pids[2], pids[0]}));
        for (auto& h : helpers)
            QTRY_VERIFY(!running(h.get()));
    }

    void aSecondStartEndsTheEarlierInstance() {
        for (int port : {7889, 7890, 7891, 30027}) {
            // Ports 7889 to 7891 are checked with a zero duration, and 30027 with 75 seconds. Any
            // port still in use skips the case.
            if (!portBindable(port, std::chrono::seconds(port == 30027 ? 75 : 0)))
                QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(port)));
        }
        // Both instances share one data folder, so the second meets the first's state there.
        const QString dataDir = data_->file(QStringLiteral("app"));
        auto start = [&](const QString& callLog) {
            Child p(new QProcess);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KIVOVPN_DATA_DIR"), dataDir);
            env.insert(QStringLiteral("KIVO_CORE_CALL_LOG"), callLog);
            // The offscreen platform lets the real program run without a display. Its core calls
            // are logged to the given file.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p->setProcessEnvironment(env);
            p->setProgram(QDir(buildDir()).filePath(QStringLiteral("kivovpn")));
            p->start();
            return p;
        };
        auto started = [](const QString& callLog) {
            QFile f(callLog);
            // An instance counts as started once its call log records "parseOptions".
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("\"parseOptions\"");
        };
        const QString firstLog = data_->file(QStringLiteral("first.calls"));
        const QString secondLog = data_->file(QStringLiteral("second.calls"));

        auto first = start(firstLog);
        QVERIFY(first->waitForStarted());
        const qint64 firstPid = first->processId();
        QTRY_VERIFY_WITH_TIMEOUT(started(firstLog), 30000);
        // The core gets its ports just after its start-up calls.
        QTRY_VERIFY_WITH_TIMEOUT(!portBindable(7889) && !portBindable(7890) && !portBindable(7891), 30000);

        auto second = start(secondLog);
        QVERIFY(second->waitForStarted());
        // The first holds the core's ports: the second ends it, takes the lock and starts the core.
        QTRY_VERIFY_WITH_TIMEOUT(!running(first.get()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(started(secondLog), 30000);
        // The second instance killed exactly the first one.
        QCOMPARE(killedPids(), QList<qint64>{firstPid});
        QVERIFY(running(second.get()));
    }

    void firewallRulesGoToNetshDirectly() {
        runTask([]() -> QCoro::Task<> { co_await applyFirewallRules(); });
        // The rules name the running executable by its canonical path in native separators.
        const std::string exe =
            QDir::toNativeSeparators(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
                .toStdString();
        const std::string program = "program=" + exe;
        // Both rules are deleted first and then added back, inbound and outbound, each bound to
        // the program.
        Json expected = Json::array({
            Json::array({"advfirewall", "firewall", "delete", "rule", "name=kivovpnin", program}),
            Json::array({"advfirewall", "firewall", "delete", "rule", "name=kivovpnout", program}),
            Json::array({"advfirewall", "firewall", "add", "rule", "name=kivovpnin", "dir=in", "action=allow",
                         program, "enable=yes"}),
            Json::array({"advfirewall", "firewall", "add", "rule", "name=kivovpnout", "dir=out",
                         "action=allow", program, "enable=yes"}),
        });
        Json seen = Json::array();
        for (const auto& l : readFakeWindowsLog(log_)) {
            QCOMPARE_JSON(l["cmd"], Json("netsh")); // never through a shell
            seen.push_back(l["args"]);
        }
        QCOMPARE_JSON(seen, expected);
    }
};

namespace {

// Holds 127.0.0.1:port like an earlier instance's core, or only waits; ended from outside.
int helperMain(int argc, char** argv) {
    if (std::strcmp(argv[1], "--hold-port") == 0 && argc > 2) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
            return 2;
    }
    std::fputs("ready\n", stdout);
    // stdout is a pipe here, so it is flushed at once for saidReady to see the line.
    std::fflush(stdout);
    // Waits for signals forever, so the helper ends only when killed.
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    // Helper modes are handled before any QCoreApplication is built, so a helper copy never runs
    // the test cases.
    if (argc > 1 && (std::strcmp(argv[1], "--idle") == 0 || std::strcmp(argv[1], "--hold-port") == 0))
        return helperMain(argc, argv);
    QCoreApplication app(argc, argv);
    NetworkingTest test;
    // Sets the source path that QTest uses for locating test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_networking.moc"
