/*
 * Drives the latency lab the test runs in: the lab's control socket is named by KIVOLAB_CONTROL
 * and its executable by KIVOLAB_BIN. Each setter formats one control line, sends it through
 * control() and counts a reply that begins with "ok" as success. Node-side programs are started
 * through the lab executable as "node -- program arguments".
 */
#include "support/LatencyLab.h"

#include <QLocalSocket>

namespace kivo::test {

bool LatencyLab::inside() {
    return !qEnvironmentVariable("KIVOLAB_CONTROL").isEmpty();
}

QString LatencyLab::executable() {
    return qEnvironmentVariable("KIVOLAB_BIN");
}

// Each line opens a fresh local socket and waits up to 5 s for it to connect. Reading goes on
// until a newline arrives or 5 s pass with no data, so a reply split over several reads is joined.
// A lab that never answers yields an empty string, which ok() rejects.
QString LatencyLab::control(const QString& line) {
    QLocalSocket socket;
    socket.connectToServer(qEnvironmentVariable("KIVOLAB_CONTROL"));
    if (!socket.waitForConnected(5000)) return QStringLiteral("error: no lab");
    socket.write((line + QLatin1Char('\n')).toUtf8());
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return QString::fromUtf8(reply).trimmed();
}

// A prefix check: "ok" and "ok 3" both pass, while an empty reply or "error: ..." fails.
static bool ok(const QString& reply) {
    return reply.startsWith(QLatin1String("ok"));
}

bool LatencyLab::setDelay(const QString& address, int ms) {
    return ok(control(QStringLiteral("delay %1 %2").arg(address).arg(ms)));
}

bool LatencyLab::setDown(const QString& address, bool down) {
    return ok(control(QStringLiteral("%1 %2").arg(down ? u"down" : u"up", address)));
}

bool LatencyLab::listen(const QString& address, int port) {
    return ok(control(QStringLiteral("listen %1 %2").arg(address).arg(port)));
}

bool LatencyLab::unlisten(const QString& address, int port) {
    return ok(control(QStringLiteral("unlisten %1 %2").arg(address).arg(port)));
}

void LatencyLab::startOnNodeSide(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(executable(),
                  QStringList{QStringLiteral("node"), QStringLiteral("--"), program} + arguments);
}

int LatencyLab::runOnNodeSide(const QString& program, const QStringList& arguments) {
    QProcess process;
    startOnNodeSide(process, program, arguments);
    // -1 when the process did not finish within 30 s or did not exit normally; otherwise its own
    // exit code, which may itself be -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

} // namespace kivo::test
