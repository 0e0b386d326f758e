#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

// One GET through a plain client of its own: no interceptor, no proxy, no backend address. The body
// is handed over chunk by chunk as it arrives, so large files never sit in memory whole.
struct PlainDownload {
    QByteArray userAgent;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{15000}; // restarted by every chunk
    // Gets each chunk in order; false stops the download (the result says `stopped`). The last chunk
    // comes after the reply has finished, and only for a whole 200 answer.
    std::function<bool(const QByteArray&)> onChunk;
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct PlainDownloadResult {
    bool timedOut = false;
    bool stopped = false;
    std::optional<int> status; // none when no HTTP answer arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
};

QCoro::Task<PlainDownloadResult> runPlainDownload(QUrl url, PlainDownload download);

} // namespace kivo
