#include "shell/StartupFailure.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "shell/ErrorReporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace kivo {
namespace {

// The log keeps the latest failures; an old, long one is started afresh.
constexpr qint64 kMaxLogBytes = 256 * 1024;

bool appendLine(const QString& path, const QByteArray& line) {
    QFile file(path);
    if (file.exists() && file.size() > kMaxLogBytes) file.remove();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return file.write(line) == line.size() && file.flush();
}

} // namespace

QString startupFailureLogPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("startup-failure.log"));
}

// The temporary folder is shared with other programs: the name says whose it is.
QString startupFailureTempLogPath() {
    return QDir(appTempDir()).filePath(QStringLiteral("kivovpn-startup-failure.log"));
}

QString reportStartupFailure(const QString& what, const ErrorReporter& reporter) {
    const QString text = redactText(what);
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                             QStringLiteral(" 启动失败: ") + text + QLatin1Char('\n'))
                                .toUtf8();
    QString logPath = startupFailureLogPath();
    if (!appendLine(logPath, line)) {
        logPath = startupFailureTempLogPath();
        if (!appendLine(logPath, line)) logPath.clear();
    }
    reporter.keepStartupFailure(what);

    // Straight to standard error: the log policy of a release build drops every other line.
    std::fprintf(stderr, "KivoVPN 启动失败: %s\n", text.toUtf8().constData());
    if (!logPath.isEmpty())
        std::fprintf(stderr, "日志文件: %s\n", QDir::toNativeSeparators(logPath).toUtf8().constData());
    std::fflush(stderr);
    return logPath;
}

} // namespace kivo
