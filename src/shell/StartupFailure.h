#pragma once

#include <QString>

namespace kivo {

class ErrorReporter;

// Tells a start-up that failed before the client could show anything, also in a release build,
// which prints no other line: on standard error, in a log file in the app-data folder (in the
// temporary folder when that one cannot be written), and as a report that the error reporter sends
// at the next start, as it does a crash's. The text is redacted first. Returns the log file's path,
// empty when no folder took it.
QString reportStartupFailure(const QString& what, const ErrorReporter& reporter);

// Where that log file is, in the app-data folder or in the temporary folder.
QString startupFailureLogPath();
QString startupFailureTempLogPath();

} // namespace kivo
