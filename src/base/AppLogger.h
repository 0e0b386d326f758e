#pragma once

#include "base/Logging.h"

#include <QLoggingCategory>
#include <QString>

namespace kivo {

// The app's one logger: three levels over the areas' logging categories. The log policy
// (installLogPolicy) decides what is printed: development builds print every line, release builds
// nothing. Every line passes through redactText, so a URL or answer text with a secret in it is
// masked before it is printed.
void logDebug(const QString& message, const QLoggingCategory& category = lcApp());
void logInfo(const QString& message, const QLoggingCategory& category = lcApp());
void logError(const QString& message, const QLoggingCategory& category = lcApp());

// Progress of a file download, as one info line: "下载文件<name> <received>/<total>".
void logDownloadProgress(const QString& fileName, qint64 received, qint64 total);

} // namespace kivo
