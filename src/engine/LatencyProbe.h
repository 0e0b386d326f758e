#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// The latency of a node nobody could reach.
inline constexpr int kPingFailedMs = 99999;
// Tries of tcpPing and the wait after each failed one.
inline constexpr int kPingTries = 3;
inline constexpr std::chrono::milliseconds kPingRetryWait{500};

// How a latency is measured: one plain TCP connect, timed. The client uses TcpConnectProbe; tests
// install one that scripts the answers.
class LatencyProbe {
public:
    virtual ~LatencyProbe() = default;
    // Milliseconds the connect took, none when it failed.
    virtual QCoro::Task<std::optional<qint64>> connectTime(QString host, int port) = 0;
};

// A QTcpSocket connect timed with QElapsedTimer; the socket is closed at once. A connect has its own
// time-out: a connect slower than about 2 s gives a latency above 1000 ms, which every rule treats
// like an unreachable node, so waiting longer would change nothing the user sees.
class TcpConnectProbe : public LatencyProbe {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{2100};
    QCoro::Task<std::optional<qint64>> connectTime(QString host, int port) override;
};

// The probe in use (not owned; null puts the TCP probe back).
void installLatencyProbe(LatencyProbe* probe);
LatencyProbe& latencyProbe();

// Half the time of one connect in whole milliseconds (the node's one-way latency); 99999 when the
// connect failed.
QCoro::Task<int> tcpConnectTime(QString host, int port);
// Up to three connects, 500 ms apart: the first result other than 99999, else 99999 after the
// third failure and its wait.
QCoro::Task<int> tcpPing(QString host, int port);

} // namespace kivo
