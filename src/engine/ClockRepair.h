#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

// The clock counts as out of sync when it differs from the first answering time server by more
// than this many whole seconds.
inline constexpr qint64 kClockSyncLimitSecs = 29;
// Every time-server query ends by then (answer or failure), so the next server can be asked.
inline constexpr std::chrono::milliseconds kNtpQueryTimeout{3000};
inline constexpr int kClockRepairAttempts = 3;

// One SNTP query to `server` ("name", "name:port", "1.2.3.4:port", "[v6]:port"; port 123 when
// none), the request carrying the local time it leaves at. The server's time minus the local clock,
// measured in microseconds and rounded to the millisecond, or nothing on any failure (no name, no
// answer in time, a malformed answer).
QCoro::Task<std::optional<qint64>> queryNtpOffset(QString server,
                                                  std::chrono::milliseconds timeout = kNtpQueryTimeout);

// Whether a server entry may go into a shell command line: a host name, an IP address, an optional
// port, nothing a shell reads.
bool isPlainServerName(const QString& server);

// The time service's peer list: the servers joined by ", ", in order, leaving out every entry
// that is not a plain server name.
QString ntpPeerList(const QStringList& servers);

// The command lines of one repair round, each run through the shell; the waits sit between them.
QStringList clockRepairCommandLines(const QStringList& servers);

// Asks the time servers (the installation's ntpServers) in order; the first one that answers decides.
// True when none answers.
QCoro::Task<bool> isClockInSync(QStringList servers);

// Shows the clock-out-of-sync dialog (the splash page's) and awaits it when the clock is off; without
// one the warning is skipped. Never throws.
QCoro::Task<> checkClockAndWarn(QStringList servers, std::function<QCoro::Task<>()> dialog);

// Up to three rounds of resetting the Windows time service and forcing a resync, each only while
// the clock is off. Never throws.
QCoro::Task<> repairSystemClock(QStringList servers);

} // namespace kivo
