/*
 * Three level wrappers pass each message through redactText and then to the Qt category stream
 * without quoting. logDownloadProgress formats name, received and total into one info line on the
 * default category.
 */
#include "base/AppLogger.h"

#include "base/Logging.h"

namespace kivo {

void logDebug(const QString& message, const QLoggingCategory& category) {
    qCDebug(category).noquote() << redactText(message);
}

void logInfo(const QString& message, const QLoggingCategory& category) {
    qCInfo(category).noquote() << redactText(message);
}

void logError(const QString& message, const QLoggingCategory& category) {
    qCCritical(category).noquote() << redactText(message);
}

void logDownloadProgress(const QString& fileName, qint64 received, qint64 total) {
    logInfo(QStringLiteral("下载文件%1 %2/%3").arg(fileName).arg(received).arg(total));
}

} // namespace kivo
