/*
 * Finds the executable behind a process id, waits for a process to end, and compares executable
 * paths. Each function takes the win32 adapter route on Windows and /proc or a pidfd elsewhere.
 * ownExecutablePath reuses the /proc lookup for its own pid, so that its result and another
 * process's path come from the same route before sameExecutable compares them.
 */
#include "platform/ProcessImage.h"

#include "platform/Win32Facilities.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kivo {

std::optional<QString> processExecutablePath(qint64 pid) {
    if (pid <= 0) return std::nullopt;
#ifdef Q_OS_WIN
    return win32adapter::processExecutablePath(pid);
#else
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[PATH_MAX];
    // readlink adds no terminator; exactly n bytes are used below. n <= 0 when the process is gone
    // or cannot be inspected.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    QString path = QFile::decodeName(QByteArray(buffer, n));
    // An earlier instance whose file was replaced by an update still counts as this program.
    if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
    return path;
#endif
}

QCoro::Task<bool> waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout) {
#ifdef Q_OS_WIN
    co_return co_await win32adapter::waitForProcessEnd(pid, timeout);
#else
    // A non-positive pid is treated as a process that has already ended.
    if (pid <= 0) co_return true;
    // A pidfd turns readable when the process ends (also while it waits for its parent to reap it).
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // ESRCH means no such process, so it has already ended. Any other failure to open a pidfd
    // answers false.
    if (fd < 0) co_return errno == ESRCH;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    pollfd ready{fd, POLLIN, 0};
    // A zero-timeout poll answers at once for a process that has already ended, without setting up
    // a notifier.
    if (::poll(&ready, 1, 0) > 0) co_return true;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    const auto fired = co_await qCoro(&notifier, &QSocketNotifier::activated, timeout);
    // After the wait times out, one last poll catches an end that came just before the timeout.
    co_return fired.has_value() || ::poll(&ready, 1, 0) > 0;
#endif
}

QString ownExecutablePath() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath();
#else
    // Falls back to Qt's own path when the /proc lookup fails.
    return processExecutablePath(::getpid()).value_or(QCoreApplication::applicationFilePath());
#endif
}

bool sameExecutable(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
#ifdef Q_OS_WIN
    // Both paths get forward slashes and are cleaned before comparing, so "C:/App/./kivo.exe" and
    // "c:\app\kivo.exe" match.
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
#else
    // The comparison is purely textual: symbolic links are not resolved.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
#endif
}

} // namespace kivo
