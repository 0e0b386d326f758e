/*
 * Measures how fast one candidate address serves the test file: the request goes straight to the
 * address, and every received chunk feeds an IntervalMeter that calls a win or a give-up. Timers
 * bound the wait for headers and the silence between chunks, and one polls the cancel flag. The
 * first verdict from any of these fixes the result and aborts the reply; the coroutine resumes
 * when the reply finishes and supplies a reason if nothing decided.
 */
#include "engine/CandidateDownload.h"

#include "base/Clock.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace kivo {

IntervalMeter::IntervalMeter(QString address, double thresholdMBps, qint64 startMs)
    : address_(std::move(address))
    , threshold_(thresholdMBps)
    , intervalStart_(startMs) {}

IntervalMeter::Verdict IntervalMeter::addChunk(qint64 bytes, qint64 nowMs, DownloadBest& best) {
    intervalBytes_ += bytes;
    const qint64 elapsed = nowMs - intervalStart_;
    if (elapsed <= kIntervalMs) return Verdict::Reading;
    // Example: 1,500,000 bytes counted when 1200 ms have passed give 1.43 MB over 1.2 s, about
    // 1.19 MB/s; chunks before the 1000 ms mark only add bytes.
    const double speed = double(intervalBytes_) / kBytesPerMB / (double(elapsed) / 1000);
    ++intervals_;
    lastSpeed_ = speed;
    if (speed > best.speed) {
        best.speed = speed;
        best.address = address_;
    }
    // Won is checked before give-up, so a long interval that beats the threshold still wins.
    if (speed > threshold_) return Verdict::Won;
    if (elapsed > kLongestIntervalMs || steady_ >= kSteadyIntervals) return Verdict::GiveUp;
    // The steady count tested above is the one from before this interval, so the give-up comes at
    // the interval after the third steady one; the first interval compares against 0.
    steady_ = std::abs(speed - previous_) < kSteadyChangeMBps ? steady_ + 1 : 0;
    previous_ = speed;
    intervalStart_ = nowMs;
    intervalBytes_ = 0;
    return Verdict::Reading;
}

double downloadThreshold(double baselineMBps) {
    // Example: a 10 MB/s baseline gives 8 MB/s; 30 MB/s gives 24, capped to 20.
    return std::min(baselineMBps * 0.8, kMaxThresholdMBps);
}

QCoro::Task<CandidateDownloadResult> downloadThroughAddress(QNetworkAccessManager& network, QUrl testFile,
                                                            QString address, double thresholdMBps,
                                                            DownloadBest& best,
                                                            std::function<bool()> cancelled) {
    CandidateDownloadResult result;
    const QHostAddress ip(address);
    // Anything but an IP literal, or a file URL without a host, ends before any request with the
    // default Done kind.
    if (ip.isNull() || !testFile.isValid() || testFile.host().isEmpty()) {
        result.why = QStringLiteral("not an address to measure");
        co_return result;
    }
    // The file's own address with the candidate in place of its host: the address picks the server,
    // the Host header the site on it.
    QUrl url = testFile;
    url.setScheme(QStringLiteral("http"));
    url.setUserInfo({});
    url.setHost(ip.toString());
    url.setPort(kCandidatePort);
    url.setFragment({});
    QUrl referer = testFile;
    referer.setFragment({});
    referer.setUserInfo({});
    QNetworkRequest request(url);
    request.setRawHeader("Host", testFile.host(QUrl::FullyEncoded).toUtf8());
    request.setRawHeader("Referer", referer.toString(QUrl::FullyEncoded).toUtf8());
    request.setRawHeader("User-Agent", kDownloadUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // No cache in either direction, so every counted byte crosses the network from this address.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply = network.get(request);
    // The reply finishes inside its own abort, which may end this frame: it is deleted only once
    // control is back in the event loop, and never aborted from inside one of its own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    bool decided = false;
    std::optional<IntervalMeter> meter;
    QTimer headerTimer;
    QTimer silence;
    QTimer cancelCheck;
    for (QTimer* t : {&headerTimer, &silence, &cancelCheck}) Clock::makePrecise(*t);
    // Only the first verdict counts; stopping the timers keeps them from deciding again, and the
    // queued abort makes the reply finish so the await below resumes.
    auto decide = [&](CandidateDownloadResult::Kind kind, QString why) {
        if (decided) return;
        decided = true;
        result.kind = kind;
        result.why = std::move(why);
        headerTimer.stop();
        silence.stop();
        cancelCheck.stop();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Runs on each header or data signal and once more after the finish; it waits for a status,
    // and any status but 200, redirects included, ends the address. The meter's clock starts here,
    // at the headers.
    auto startReading = [&]() {
        if (meter || decided) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        headerTimer.stop();
        result.status = status.toInt();
        if (result.status != 200) {
            decide(CandidateDownloadResult::Kind::Done, QStringLiteral("HTTP %1").arg(result.status));
            return;
        }
        meter.emplace(address, thresholdMBps, Clock::steadyMs());
        // One millisecond over the limit, so only a silence longer than the limit drops the
        // address.
        silence.start(Clock::scaled(kSilentDownloadLimit) + 1);
    };

    headerTimer.setSingleShot(true);
    QObject::connect(&headerTimer, &QTimer::timeout, &headerTimer, [&] {
        decide(CandidateDownloadResult::Kind::Done,
               QStringLiteral("no answer within the connection time-out"));
    });
    silence.setSingleShot(true);
    QObject::connect(&silence, &QTimer::timeout, &silence, [&] {
        decide(CandidateDownloadResult::Kind::Done, QStringLiteral("no data for more than 10 s"));
    });
    QObject::connect(&cancelCheck, &QTimer::timeout, &cancelCheck, [&] {
        if (cancelled()) decide(CandidateDownloadResult::Kind::Cancelled, QStringLiteral("cancelled"));
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &headerTimer, startReading);
    QObject::connect(reply, &QNetworkReply::readyRead, &headerTimer, [&] {
        // Counted and dropped: nothing reads the bytes.
        const qint64 n = reply->readAll().size();
        startReading();
        if (decided || !meter) return;
        silence.start(Clock::scaled(kSilentDownloadLimit) + 1);
        // Checked before the chunk is counted, so a cancelled download never reports a win.
        if (cancelled()) {
            decide(CandidateDownloadResult::Kind::Cancelled, QStringLiteral("cancelled"));
            return;
        }
        switch (meter->addChunk(n, Clock::steadyMs(), best)) {
        case IntervalMeter::Verdict::Reading:
            break;
        case IntervalMeter::Verdict::Won:
            result.speed = meter->lastSpeed();
            decide(CandidateDownloadResult::Kind::Won, QStringLiteral("above the threshold"));
            break;
        case IntervalMeter::Verdict::GiveUp:
            decide(CandidateDownloadResult::Kind::Done,
                   QStringLiteral("given up after %1 intervals").arg(meter->intervals()));
            break;
        }
    });
    headerTimer.start(Clock::scaledTimeout(kDownloadConnectTimeout));
    cancelCheck.start(Clock::scaled(kCancelCheckPeriod));

    co_await reply;
    headerTimer.stop();
    silence.stop();
    cancelCheck.stop();
    // After this no reply signal reaches the lambdas, which refer to this frame's locals.
    reply->disconnect(&headerTimer);
    if (!decided) {
        // The reply may finish before its headers were handled; this picks up a non-200 status
        // then.
        startReading();
        if (!decided) {
            // Undecided at the finish: the network error, or a 200 body that ended before any
            // interval decided.
            result.kind = CandidateDownloadResult::Kind::Done;
            result.why = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                  : QStringLiteral("the body ended");
        }
    }
    co_return result;
}

} // namespace kivo
