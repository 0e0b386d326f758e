#pragma once

// A client of the public speed-test network, for the baseline of the optimized-node download test:
// the network's configuration (where this computer is, how many streams, how long a test runs), its
// server list, a latency ranking of the closest servers and a multi-stream download from the best.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <stdexcept>

class QNetworkAccessManager;

namespace kivo {

// Makes the client through which a measurement talks; none: a plain one. The caller owns the result.
using NetworkMaker = std::function<QNetworkAccessManager*()>;

class SpeedTestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The download test ran past its cap.
class SpeedTestTimeout : public SpeedTestError {
public:
    using SpeedTestError::SpeedTestError;
};

struct SpeedTestConfig {
    double lat = 0;
    double lon = 0;
    int threads = 4;         // download streams
    int threadsPerUrl = 4;   // times each image size is fetched
    int testLengthSecs = 10; // no new request starts after this
    QSet<QString> ignoreIds;
};

struct SpeedTestServer {
    QString id;
    QString name;
    QString sponsor;
    QUrl url; // the server's upload address; the test files sit beside it
    double lat = 0;
    double lon = 0;
    double distanceKm = 0;
    qint64 latencyMs = -1; // after the ranking
};

// The answers of the network, parsed. Both throw SpeedTestError on a document that does not read.
SpeedTestConfig parseSpeedTestConfig(const QByteArray& xml);
// The servers with an http or https address and an id the configuration does not ignore, closest
// first.
QList<SpeedTestServer> parseSpeedTestServers(const QByteArray& xml, const SpeedTestConfig& config);

class SpeedTestClient {
public:
    static constexpr std::chrono::milliseconds kListTimeout{10000};
    static constexpr std::chrono::milliseconds kLatencyTimeout{5000};
    // A latency try that failed counts as this long.
    static constexpr qint64 kFailedLatencyMs = 3600000;
    static constexpr int kRankedServers = 5;
    static constexpr int kLatencyTries = 3;
    static constexpr int kMaxStreams = 8;
    static constexpr int kImageSizes[] = {350, 500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000};

    SpeedTestClient(QUrl configUrl, QUrl serversUrl, NetworkMaker makeNetwork = {});

    QCoro::Task<SpeedTestConfig> fetchConfig();
    QCoro::Task<QList<SpeedTestServer>> fetchServers(SpeedTestConfig config);
    // The closest servers ranked by latency, lowest first; throws when none of them answered.
    QCoro::Task<QList<SpeedTestServer>> bestServers(QList<SpeedTestServer> servers);
    // Mbit/s of a download from `server` on the configuration's streams. Throws SpeedTestTimeout once
    // the test runs longer than `cap`, SpeedTestError when nothing arrived.
    QCoro::Task<double> downloadMbps(SpeedTestServer server, SpeedTestConfig config,
                                     std::chrono::milliseconds cap);

private:
    QUrl configUrl_;
    QUrl serversUrl_;
    NetworkMaker makeNetwork_;
};

inline constexpr std::chrono::seconds kBaselineTimeout{60};
inline constexpr double kBaselineFallbackMbps = 40.0;
inline constexpr double kBaselineFallbackMBps = kBaselineFallbackMbps / 8;

// The baseline download speed in MB/s: the configuration, the server list and the best servers, then
// the download from the best one, at most 60 s. A time-out or a failed download gives the fall-back of
// 40 Mbit/s (5 MB/s); a set-up that fails gives 0.
QCoro::Task<double> measureBaselineSpeed(SpeedTestClient& client);

} // namespace kivo
