#include "platform/ProcessImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace kivo {

std::optional<QString> processExecutablePath(qint64 pid) {
    if (pid <= 0) return std::nullopt;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return std::nullopt;
    wchar_t buffer[32768];
    DWORD size = sizeof buffer / sizeof buffer[0];
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, static_cast<int>(size)));
#else
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    QString path = QFile::decodeName(QByteArray(buffer, n));
    // An earlier instance whose file was replaced by an update still counts as this program.
    if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
    return path;
#endif
}

QString ownExecutablePath() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath();
#else
    return processExecutablePath(::getpid()).value_or(QCoreApplication::applicationFilePath());
#endif
}

bool sameExecutable(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
#else
    return QDir::cleanPath(a) == QDir::cleanPath(b);
#endif
}

} // namespace kivo
