#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

namespace kivo {

// What a finished command left behind.
struct CommandResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The text a console tool (reg, netsh, netstat) wrote: Windows console tools write in the OEM code
// page, not the ANSI one; elsewhere the locale's encoding.
QString decodeConsoleOutput(const QByteArray& bytes);

// The command could not be found or started, or it did not finish in time (it is then killed).
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one runner of external commands. The program is looked up on PATH and started directly with
// its arguments passed separately, so no argument is ever read by a shell; the run is awaited on
// the event loop. A nonzero exit code is a normal result, not an error.
QCoro::Task<CommandResult> runCommand(QString program, QStringList arguments,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A command line that must go through the Windows shell: `cmd /c <line>`. Only for the steps that
// need the shell; the line must be built from trusted parts.
QCoro::Task<CommandResult> runShellCommand(QString line,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace kivo
