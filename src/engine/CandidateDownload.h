#pragma once

// The download test of one candidate address: the large test file fetched from that address under
// the file's own host name, measured in intervals of a little over a second.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace kivo {

inline constexpr double kBytesPerMB = 1048576.0;
inline constexpr qint64 kIntervalMs = 1000;         // an interval lasts longer than this
inline constexpr qint64 kLongestIntervalMs = 10000; // an address whose interval lasted longer is given up
inline constexpr int kSteadyIntervals = 3;
inline constexpr double kSteadyChangeMBps = 0.6;
inline constexpr double kMaxThresholdMBps = 20.0;
inline constexpr int kCandidatePort = 80;
inline constexpr std::chrono::milliseconds kDownloadConnectTimeout{3000};
// More than this without a byte drops the address, also when no interval can end.
inline constexpr std::chrono::milliseconds kSilentDownloadLimit{10000};
// How often a download that receives nothing looks at the cancel flag.
inline constexpr std::chrono::milliseconds kCancelCheckPeriod{250};
inline constexpr const char* kDownloadUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/90.0.4430.212 Safari/537.36";

// The best interval of every address measured so far.
struct DownloadBest {
    double speed = 0; // MB/s
    QString address;
};

// The interval rules of one address. Each chunk counts towards the running interval, which ends
// with the first chunk after more than 1000 ms; then, in this order: a new best speed is noted; a
// speed above the threshold wins; an interval of more than 10 s, or a third steady one before, gives
// the address up; else the steady count moves on (a change below 0.6 MB/s from the previous
// interval, 0 before the first) and the next interval starts.
class IntervalMeter {
public:
    enum class Verdict { Reading, Won, GiveUp };

    IntervalMeter(QString address, double thresholdMBps, qint64 startMs);
    Verdict addChunk(qint64 bytes, qint64 nowMs, DownloadBest& best);

    int intervals() const { return intervals_; }
    double lastSpeed() const { return lastSpeed_; }
    int steadyCount() const { return steady_; }

private:
    QString address_;
    double threshold_;
    qint64 intervalStart_;
    qint64 intervalBytes_ = 0;
    double previous_ = 0;
    double lastSpeed_ = 0;
    int steady_ = 0;
    int intervals_ = 0;
};

// The threshold a baseline gives: 80 % of it, at most 20 MB/s.
double downloadThreshold(double baselineMBps);

struct CandidateDownloadResult {
    enum class Kind {
        Won,       // an interval beat the threshold (speed: that interval's)
        Done,      // the address is done with: given up, its body ended, or an error
        Cancelled, // the cancel flag was seen
    };
    Kind kind = Kind::Done;
    double speed = 0;
    int status = 0; // the HTTP status, 0 when none arrived
    QString why;    // for the log
};

// GET "http://" + address + the test file's path from the address itself, with the file's Host,
// its full address as Referer and a browser's User-Agent; a redirect is not followed (it would
// measure another server). The body is counted and dropped. The address must be an IP literal.
QCoro::Task<CandidateDownloadResult> downloadThroughAddress(QNetworkAccessManager& network, QUrl testFile,
                                                            QString address, double thresholdMBps,
                                                            DownloadBest& best,
                                                            std::function<bool()> cancelled);

} // namespace kivo
