/*
 * Runs a program found on PATH as a coroutine and returns its exit status and raw output. Standard
 * input comes from the null device, and standard output and standard error are captured
 * separately. A program that is missing, cannot start or overruns the timeout is reported by
 * throwing CommandError. runCommand passes plain arguments, while runShellCommand sends a line
 * through cmd /c. decodeConsoleOutput turns the captured bytes into text for the platform.
 */
#include "platform/CommandRunner.h"

#include "platform/Win32Facilities.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace kivo {

namespace {

QCoro::Task<CommandResult> run(QString program, QStringList arguments, QString nativeArguments,
                               std::chrono::milliseconds timeout) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) throw CommandError(QStringLiteral("%1 not found on PATH").arg(program).toStdString());

    // The unique_ptr keeps the process alive across the suspensions and destroys it when the
    // coroutine ends, including when it throws.
    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
#ifdef Q_OS_WIN
    // cmd reads its own command line; Qt's per-argument quoting would change what it sees.
    if (!nativeArguments.isEmpty()) process->setNativeArguments(nativeArguments);
#else
    Q_UNUSED(nativeArguments);
#endif
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // With input from the null device, a program that reads input gets end of file instead of
    // waiting.
    process->setStandardInputFile(QProcess::nullDevice());

    // The timeout applies separately to starting and to finishing, so a 5 s timeout can wait up to
    // about 10 s in all.
    const bool started = co_await qCoro(process.get()).start(QIODevice::ReadOnly, timeout);
    if (!started)
        throw CommandError(
            QStringLiteral("%1 could not be started: %2").arg(program, process->errorString()).toStdString());

    const bool finished = co_await qCoro(process.get()).waitForFinished(timeout);
    if (!finished) {
        // The overrunning program is killed before the error is thrown.
        process->kill();
        throw CommandError(QStringLiteral("%1 did not finish in time").arg(program).toStdString());
    }

    CommandResult result;
    // Per Qt, exitCode is meaningful only for a normal exit, so callers should check crashed
    // first.
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    // Output is read in one piece after the program has finished.
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

} // namespace

QString decodeConsoleOutput(const QByteArray& bytes) {
#ifdef Q_OS_WIN
    return win32adapter::decodeConsoleOutput(bytes);
#else
    return QString::fromLocal8Bit(bytes);
#endif
}

QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments,
                                      std::chrono::milliseconds timeout) {
    // No native arguments are passed, so Qt quotes each argument itself.
    co_return co_await run(std::move(program), std::move(arguments), {}, timeout);
}

QCoro::Task<CommandResult> runShellCommand(QString line, std::chrono::milliseconds timeout) {
    // Windows gets the line through its shell; elsewhere the fake `cmd` of the tests and the demo
    // takes the same arguments.
#ifdef Q_OS_WIN
    co_return co_await run(QStringLiteral("cmd"), {}, QStringLiteral("/c ") + line, timeout);
#else
    // Here "/c" and the line are passed as two separate arguments.
    co_return co_await run(QStringLiteral("cmd"), {QStringLiteral("/c"), line}, {}, timeout);
#endif
}

} // namespace kivo
