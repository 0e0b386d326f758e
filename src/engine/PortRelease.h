#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>

namespace kivo {

// The process ids of the `netstat -aon` lines whose local address has exactly `port` as its port,
// each once, in the order they appear; never 0 and never `ownPid`.
QList<qint64> portHolders(const QByteArray& netstatOutput, int port, qint64 ownPid);

// Ends the processes that hold the local port, when they run this program's own executable (an
// earlier instance of the client, whose core listens there). Another program on the port is left
// alone: the core then moves to an alternate port. Errors are logged; the start goes on.
QCoro::Task<> releasePort(int port);

} // namespace kivo
