#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The full path of the executable a process runs; none when the process is gone or cannot be
// inspected. Windows: QueryFullProcessImageName; elsewhere /proc/<pid>/exe.
std::optional<QString> processExecutablePath(qint64 pid);

// The running program's own executable, found the same way.
QString ownExecutablePath();

// Whether two executable paths name the same file (case-insensitive on Windows).
bool sameExecutable(const QString& a, const QString& b);

} // namespace kivo
