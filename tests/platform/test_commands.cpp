// The command runner and the instance lock, against the fake Windows commands (real processes).

#include "CoreTestKit.h"
#include "platform/CommandRunner.h"
#include "platform/InstanceLock.h"
#include "platform/ProcessImage.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <memory>

using namespace kivo;
using namespace kivo::test;

// Every test gets fake Windows commands that write each call as a JSON line with "cmd" and "args"
// into fakewin.log. The tests read that log back to see exactly which programs ran and with which
// arguments.
class CommandsTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init() before each test function, so log counts such as "exactly one line"
    // start from an empty log.
    std::unique_ptr<TestFolder> data_;
    QString log_;

    // Drives the runCommand coroutine to completion with runTask and returns its result. The
    // throwing tests expect a CommandError from the coroutine to come out of this call.
    CommandResult run(const QString& program, const QStringList& args,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        CommandResult result;
        runTask([&]() -> QCoro::Task<> { result = co_await runCommand(program, args, timeout); });
        return result;
    }

private slots:
    void init() {
        data_ = std::make_unique<TestFolder>();
        log_ = data_->file(QStringLiteral("fakewin.log"));
        useFakeWindowsCommands(log_);
    }

    // The rows cover a registry path with blanks and angle brackets, shell metacharacters, and
    // empty, blank-only and non-ASCII arguments.
    void argumentsArePassedUntouched_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("registry key with blanks") << QStringList{
            QStringLiteral("add"),
            QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
            QStringLiteral("/v"),
            QStringLiteral("ProxyOverride"),
            QStringLiteral("/d"),
            QStringLiteral("<local>"),
            QStringLiteral("/f")};
        QTest::newRow("shell syntax stays text")
            << QStringList{QStringLiteral("$(touch pwned)"), QStringLiteral("a;touch pwned"),
                           QStringLiteral("`x`"), QStringLiteral("a|b"), QStringLiteral("\"quoted\"")};
        QTest::newRow("empty and non-ASCII")
            << QStringList{QString(), QStringLiteral("香港 01"), QStringLiteral("  ")};
    }
    void argumentsArePassedUntouched() {
        QFETCH(QStringList, args);
        // The current folder is the test folder, so if any argument reached a shell, touch pwned
        // would create the file checked at the end.
        QDir::setCurrent(data_->path());
        const auto result = run(QStringLiteral("reg"), args);
        QCOMPARE(result.exitCode, 0);
        const Json lines = readFakeWindowsLog(log_);
        // There is exactly one entry because reg was started directly, without a cmd wrapper.
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE_JSON(lines[0]["cmd"], Json("reg"));
        Json expected = Json::array();
        for (const QString& a : args)
            expected.push_back(a.toStdString());
        QCOMPARE_JSON(lines[0]["args"], expected);
        QVERIFY(!QFile::exists(data_->file(QStringLiteral("pwned"))));
    }

    // A shell line runs through cmd /c, so two entries are logged: cmd with "/c" and the whole
    // line, then netsh with the line split into words.
    void shellCommandGoesThroughCmd() {
        const auto result = runShell(QStringLiteral("netsh advfirewall show"));
        QCOMPARE(result.exitCode, 0);
        const Json lines = readFakeWindowsLog(log_);
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE_JSON(lines[0], Json({{"args", {"/c", "netsh advfirewall show"}}, {"cmd", "cmd"}}));
        QCOMPARE_JSON(lines[1], Json({{"args", {"advfirewall", "show"}}, {"cmd", "netsh"}}));
    }

    // The quotes are removed but each quoted part stays one argument. name="kivovpnin" becomes
    // name=kivovpnin, and the program path keeps its blank inside a single argument.
    void shellLineKeepsQuotedWordsTogether() {
        const auto result = runShell(QStringLiteral(
            "netsh advfirewall firewall add rule name=\"kivovpnin\" program=\"C:\\Program Files\\k.exe\""));
        QCOMPARE(result.exitCode, 0);
        const Json lines = readFakeWindowsLog(log_);
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE_JSON(lines[1]["args"], Json::array({"advfirewall", "firewall", "add", "rule",
                                                     "name=kivovpnin", "program=C:\\Program Files\\k.exe"}));
    }

    // A failing tool under the shell gives a normal result with exit code 1 and stderr naming the
    // tool, not an exception.
    void exitCodeAndErrorOutputAreKept() {
        CommandResult result;
        runTask(
            [&]() -> QCoro::Task<> { result = co_await runShellCommand(QStringLiteral("nosuchtool /x")); });
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.standardError.contains("nosuchtool"));
    }

    // A program that cannot be started at all throws CommandError, unlike the shell case above.
    void missingProgramIsAnError() {
        QVERIFY_THROWS_EXCEPTION(CommandError, run(QStringLiteral("kivo-no-such-program"), {}));
    }

    // A 200 ms limit against a 20 s sleep must end in CommandError instead of a result.
    void overrunningProgramIsKilled() {
        QVERIFY_THROWS_EXCEPTION(CommandError, run(QStringLiteral("sleep"), {QStringLiteral("20")},
                                                   std::chrono::milliseconds(200)));
    }

    // Port 0 lets the system pick a free port. IPv6 is checked only when listening on the IPv6
    // loopback succeeds.
    void netstatListsRealSocketsInWindowsColumns() {
        QTcpServer v4, v6;
        QVERIFY(v4.listen(QHostAddress::LocalHost, 0));
        const bool haveV6 = v6.listen(QHostAddress::LocalHostIPv6, 0);
        const auto result = run(QStringLiteral("netstat"), {QStringLiteral("-aon")});
        const QString out = QString::fromUtf8(result.standardOutput);
        QVERIFY(out.contains(
            QStringLiteral("Proto  Local Address          Foreign Address        State           PID")));
        // The PID column must be this test's own pid, because the listening sockets belong to this
        // process.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QRegularExpression line4(
            QStringLiteral(R"(\n  TCP\s+127\.0\.0\.1:%1\s+0\.0\.0\.0:0\s+LISTENING\s+%2\n)")
                .arg(v4.serverPort())
                .arg(pid));
        QVERIFY2(line4.match(out).hasMatch(), qPrintable(out));
        if (haveV6) {
            const QRegularExpression line6(
                QStringLiteral(R"(\n  TCP\s+\[::1\]:%1\s+\[::\]:0\s+LISTENING\s+%2\n)")
                    .arg(v6.serverPort())
                    .arg(pid));
            QVERIFY2(line6.match(out).hasMatch(), qPrintable(out));
        }
    }

    // The lock's parent folders do not exist yet, so the file's existence shows acquire created
    // them. A second acquire fails and gives a reason, and after release the path can be locked
    // again.
    void instanceLockIsExclusive() {
        const QString path = data_->file(QStringLiteral("deeper/folder/kivovpn.lock"));
        auto first = InstanceLock::acquire(path);
        QVERIFY(first && first->isHeld());
        QVERIFY(QFile::exists(path));
        QString why;
        QVERIFY(!InstanceLock::acquire(path, &why));
        QVERIFY(!why.isEmpty());
        first->release();
        QVERIFY(!first->isHeld());
        auto second = InstanceLock::acquire(path);
        QVERIFY(second);
    }

    // A plain file stands where a folder would have to be, so acquire returns nothing and fills in
    // a reason.
    void instanceLockFailsWhereNoFileCanBe() {
        const QString blocker = writeFile(data_->file(QStringLiteral("plain-file")), "x");
        QString why;
        QVERIFY(!InstanceLock::acquire(blocker + QStringLiteral("/kivovpn.lock"), &why));
        QVERIFY(!why.isEmpty());
    }

    // The wait follows the process itself: it ends as soon as the process does (also while nobody
    // has reaped it yet), and it ends without waiting for a process that is gone.
    void waitForProcessEndFollowsTheProcess() {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        // Starts as true, so the false checked below can only come from the 50 ms wait on the live
        // process.
        bool ended = true;
        runTask([&]() -> QCoro::Task<> {
            ended = co_await waitForProcessEnd(pid, std::chrono::milliseconds(50));
        });
        QVERIFY(!ended);

        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QElapsedTimer timer;
        timer.start();
        runTask(
            [&]() -> QCoro::Task<> { ended = co_await waitForProcessEnd(pid, std::chrono::seconds(120)); });
        QVERIFY(ended);
        // 60 s is the sleep's own length. Taking that long would mean the wait ended with the
        // sleep, not with the kill.
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));

        child.waitForFinished(); // the event loop may have reaped it already
        QCOMPARE(child.state(), QProcess::NotRunning);
        runTask(
            [&]() -> QCoro::Task<> { ended = co_await waitForProcessEnd(pid, std::chrono::seconds(120)); });
        QVERIFY(ended);
    }

private:
    // Like run(), but through runShellCommand with no timeout argument.
    CommandResult runShell(const QString& line) {
        CommandResult result;
        runTask([&]() -> QCoro::Task<> { result = co_await runShellCommand(line); });
        return result;
    }
};

QTEST_GUILESS_MAIN(CommandsTest)
#include "test_commands.moc"
