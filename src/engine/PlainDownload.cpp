#include "engine/PlainDownload.h"

#include "base/Clock.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace kivo {

QCoro::Task<PlainDownloadResult> runPlainDownload(QUrl url, PlainDownload download) {
    // The reply finishes inside its own abort; this frame may end right then, so neither the reply nor
    // its manager (which deletes its replies) is deleted before control is back in the event loop.
    auto later = [](QObject* o) { o->deleteLater(); };
    std::unique_ptr<QNetworkAccessManager, decltype(later)> network(new QNetworkAccessManager, later);
    network->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", download.userAgent);
    QNetworkReply* reply = network->get(request);
    std::unique_ptr<QNetworkReply, decltype(later)> owned(reply, later);

    PlainDownloadResult result;
    bool receiving = false;
    QTimer timer;
    timer.setSingleShot(true);
    Clock::makePrecise(timer);
    // Never abort from inside a slot of this frame's objects (the abort would end the frame under it).
    auto abortSoon = [reply] {
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        result.timedOut = true;
        abortSoon();
    });
    timer.start(Clock::scaledTimeout(download.connectTimeout));
    QObject::connect(reply, &QNetworkReply::requestSent, &timer, [&] {
        receiving = true;
        timer.start(Clock::scaledTimeout(download.receiveTimeout));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&] {
        const QByteArray chunk = reply->readAll();
        if (result.timedOut || result.stopped) return;
        if (receiving) timer.start(Clock::scaledTimeout(download.receiveTimeout));
        if (!download.onChunk(chunk)) {
            result.stopped = true;
            timer.stop();
            abortSoon();
        }
    });
    if (download.onProgress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer,
                         [&](qint64 received, qint64 total) { download.onProgress(received, total); });
    }

    co_await reply;
    timer.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result.status = status.toInt();
    result.error = reply->error();
    result.errorString = reply->errorString();
    if (!result.timedOut && !result.stopped && result.status == 200 &&
        result.error == QNetworkReply::NoError) {
        const QByteArray rest = reply->readAll();
        if (!download.onChunk(rest)) result.stopped = true;
    }
    co_return result;
}

} // namespace kivo
