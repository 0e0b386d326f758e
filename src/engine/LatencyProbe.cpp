#include "engine/LatencyProbe.h"

#include "base/Clock.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace kivo {
namespace {
LatencyProbe* installedProbe = nullptr;

// The outcome of one connect; kept as well as signalled, so one that comes before the wait starts
// is not lost.
class ConnectWait : public QObject {
    Q_OBJECT
public:
    std::optional<bool> result;
    void finish(bool connected) {
        if (result) return;
        result = connected;
        emit done(connected);
    }
signals:
    void done(bool connected);
};
} // namespace

QCoro::Task<std::optional<qint64>> TcpConnectProbe::connectTime(QString host, int port) {
    if (port <= 0 || port > 65535 || host.isEmpty()) co_return std::nullopt;
    QTcpSocket socket;
    // A plain connect to the node itself, never through a proxy (ours included).
    socket.setProxy(QNetworkProxy::NoProxy);
    // Whichever comes first: the connect, its failure (a refusal ends the try at once), the time-out.
    ConnectWait wait;
    QObject::connect(&socket, &QAbstractSocket::connected, &wait, [&wait] { wait.finish(true); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &wait, [&wait] { wait.finish(false); });
    QTimer timeout;
    timeout.setSingleShot(true);
    Clock::makePrecise(timeout);
    QObject::connect(&timeout, &QTimer::timeout, &wait, [&wait] { wait.finish(false); });
    QElapsedTimer timer;
    timer.start();
    // The real network's own time: this time-out is not scaled by the clock seam.
    timeout.start(kConnectTimeout);
    socket.connectToHost(host, quint16(port));
    if (!wait.result) co_await qCoro(&wait, &ConnectWait::done);
    const bool connected = wait.result.value_or(false);
    const qint64 elapsed = timer.elapsed();
    timeout.stop();
    socket.abort();
    if (!connected) co_return std::nullopt;
    co_return elapsed;
}

void installLatencyProbe(LatencyProbe* probe) {
    installedProbe = probe;
}

LatencyProbe& latencyProbe() {
    static TcpConnectProbe tcp;
    return installedProbe ? *installedProbe : tcp;
}

QCoro::Task<int> tcpConnectTime(QString host, int port) {
    try {
        const auto elapsed = co_await latencyProbe().connectTime(std::move(host), port);
        if (!elapsed || *elapsed < 0) co_return kPingFailedMs;
        co_return int(std::min<qint64>(*elapsed / 2, kPingFailedMs));
    } catch (...) {
        co_return kPingFailedMs;
    }
}

QCoro::Task<int> tcpPing(QString host, int port) {
    for (int i = 0; i < kPingTries; ++i) {
        const int ms = co_await tcpConnectTime(host, port);
        if (ms != kPingFailedMs) co_return ms;
        co_await Clock::sleepFor(kPingRetryWait);
    }
    co_return kPingFailedMs;
}

} // namespace kivo

#include "LatencyProbe.moc"
