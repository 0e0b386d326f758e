#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace kivo {

struct CandidatePing {
    QString ip;
    int ping = 0; // ms; 99999 when the address failed, answered in 0 ms or above 1000 ms
};

// One short-lived worker thread per address, all started at once, each running tcpPing (three
// tries, 500 ms apart) on its own event loop and replying once. Every address gets an answer, in
// the order of `ips`: a worker that ends without one counts as failed. Never throws.
QCoro::Task<QList<CandidatePing>> pingOnWorkers(QStringList ips, int port);

} // namespace kivo
