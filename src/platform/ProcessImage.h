#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// The full path of the executable a process runs; none when the process is gone or cannot be
// inspected. Windows: QueryFullProcessImageName; elsewhere /proc/<pid>/exe.
std::optional<QString> processExecutablePath(qint64 pid);

// Waits until the process has ended, on the event loop, without polling: Windows waits on the
// process handle, elsewhere on a pidfd. True when it ended within the time or was gone already.
QCoro::Task<bool> waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout);

// The running program's own executable, found the same way.
QString ownExecutablePath();

// Whether two executable paths name the same file (case-insensitive on Windows).
bool sameExecutable(const QString& a, const QString& b);

} // namespace kivo
