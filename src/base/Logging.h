#pragma once

// How to log: through the helpers below and nothing else (no qDebug, qCInfo and the like; a test
// greps for them). Every line they print passes through redactText, so a URL, an answer or an error
// text with a token, password or key in it is masked whoever wrote the line.
//
//   logInfo(lcEngine()) << "core started on" << port;          // a line of parts, blank-separated
//   logError(QStringLiteral("download failed: %1").arg(why), lcEngine());  // one finished text
//
// A URL is best given through redactUrl, which also drops its user part.

#include "base/Json.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <optional>

// One category per area. Development builds print; release builds install a filter that drops every
// line (see installLogPolicy).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace kivo {

// Names whose values never reach a log line, an error report or a crash report.
bool isSecretName(QStringView name);

// The URL with the values of secret query items replaced by "***" (token, auth_data, password, ...).
QString redactUrl(const QUrl& url);
// A free text with secret query items and "key": "value" pairs masked.
QString redactText(QString text);
// A JSON value with the values of secret members masked, recursively.
Json redactJson(const Json& value);

// One line being written: the parts are joined as QDebug joins them (texts unquoted), and the line
// is printed, redacted, when the statement ends.
class LogLine {
public:
    LogLine(const QLoggingCategory& category, QtMsgType type);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <class T> LogLine& operator<<(const T& part) {
        if (stream_) *stream_ << part;
        return *this;
    }

private:
    const QLoggingCategory& category_;
    QtMsgType type_;
    QString text_;
    std::optional<QDebug> stream_; // none when the category does not print this level
};

// The app's one logger: three levels (warnings too) over the areas' categories.
inline LogLine logDebug(const QLoggingCategory& category) {
    return LogLine(category, QtDebugMsg);
}
inline LogLine logInfo(const QLoggingCategory& category) {
    return LogLine(category, QtInfoMsg);
}
inline LogLine logWarning(const QLoggingCategory& category) {
    return LogLine(category, QtWarningMsg);
}
inline LogLine logError(const QLoggingCategory& category) {
    return LogLine(category, QtCriticalMsg);
}
void logDebug(const QString& message, const QLoggingCategory& category = lcApp());
void logInfo(const QString& message, const QLoggingCategory& category = lcApp());
void logWarning(const QString& message, const QLoggingCategory& category = lcApp());
void logError(const QString& message, const QLoggingCategory& category = lcApp());

// Progress of a file download, as one info line: "下载文件<name> <received>/<total>".
void logDownloadProgress(const QString& fileName, qint64 received, qint64 total);

// Release builds print nothing; development builds print through the handler that was in place,
// with every address in Qt's own messages stripped of its query (ours are redacted when written).
void installLogPolicy();
bool loggingEnabled();

} // namespace kivo
