/*
 * Frees a local port held by an earlier instance of this program on Windows. releasePort lists
 * netstat -aon lines through findstr, and portHolders takes the owning process ids from them. Each
 * holder whose executable matches this program's own is ended with taskkill /F and awaited for up
 * to a scaled five seconds; other holders are only logged.
 */
#include "engine/PortRelease.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "platform/CommandRunner.h"
#include "platform/ProcessImage.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// How long the start waits for an ended instance to be gone before it goes on.
constexpr auto kEndWait = 5000ms;

} // namespace

QList<qint64> portHolders(const QByteArray& netstatOutput, int port, qint64 ownPid) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString wanted = QString::number(port);
    QList<qint64> pids;
    // Lines are split on '\n' and trimmed, which also drops the '\r' at the end of each line.
    for (const QString& raw : decodeConsoleOutput(netstatOutput).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        const QString& local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(QLatin1Char(':'));
        if (colon < 0 || local.mid(colon + 1) != wanted) continue;
        bool ok = false;
        const qint64 pid = fields.last().toLongLong(&ok);
        // A pid listed on several lines (IPv4 and IPv6, say) is kept once.
        if (!ok || pid <= 0 || pid == ownPid || pids.contains(pid)) continue;
        pids << pid;
    }
    return pids;
}

QCoro::Task<> releasePort(int port) {
    try {
        const auto listed = co_await runCommand(
            QStringLiteral("cmd"),
            {QStringLiteral("/c"), QStringLiteral("netstat -aon | findstr :%1").arg(port)});
        if (listed.standardOutput.trimmed().isEmpty()) co_return;

        const QString self = ownExecutablePath();
        for (const qint64 pid :
             portHolders(listed.standardOutput, port, QCoreApplication::applicationPid())) {
            const auto path = processExecutablePath(pid);
            // An unreadable path counts as another program, so only a confirmed match is ended.
            if (!path || !sameExecutable(*path, self)) {
                logInfo(lcEngine())
                    << QStringLiteral("port %1 is held by process %2 (%3), not this program; "
                                      "left alone")
                           .arg(port)
                           .arg(pid)
                           .arg(path.value_or(QStringLiteral("unknown")));
                continue;
            }
            const auto killed =
                co_await runCommand(QStringLiteral("taskkill"),
                                    {QStringLiteral("/F"), QStringLiteral("/PID"), QString::number(pid)});
            logInfo(lcEngine()) << QStringLiteral("ended the earlier instance %1 on port %2 (exit %3)")
                                              .arg(pid)
                                              .arg(port)
                                              .arg(killed.exitCode);
            // Ending is asynchronous and the instance lock is taken next: wait for the process itself
            // to end (its image name stays readable while anyone holds a handle to it).
            if (!co_await waitForProcessEnd(pid, std::chrono::milliseconds(Clock::scaledTimeout(kEndWait))))
                logInfo(lcEngine())
                    << QStringLiteral("the earlier instance %1 has not ended yet").arg(pid);
        }
    } catch (const std::exception& e) {
        // An exception ends the loop for the remaining holders; the start goes on anyway.
        logWarning(lcEngine()) << "Error releasing port: " << e.what();
    }
}

} // namespace kivo
