/*
 * RecordingShellOpen records each path and answers its set handle. On Windows createDefault takes
 * the win32 adapter; elsewhere it uses a recorder answering 42, which succeeded() accepts because
 * it is above 32.
 */
#include "platform/ShellOpen.h"

#include "platform/Win32Facilities.h"

#include <QFile>

namespace kivo {

qintptr RecordingShellOpen::shellExecuteOpen(const QString& path) {
    opened.append(path);
    if (!logFile_.isEmpty()) {
        QFile log(logFile_);
        // The log is opened per call in append mode, so lines from repeated calls and processes
        // add up. A log that cannot be opened is skipped without error.
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) log.write(path.toUtf8() + '\n');
    }
    return handle_;
}

std::unique_ptr<ShellOpen> ShellOpen::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeShellOpen();
#else
    return std::make_unique<RecordingShellOpen>(42, qEnvironmentVariable("KIVO_SHELL_OPEN_LOG"));
#endif
}

} // namespace kivo
