#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class QThread;

namespace kivo {

class DownloadHost;
class DownloadWorker;

// One download of a background downloader, seen from the thread that queued it. Its events arrive
// on that thread's event loop. cancel() (or deleting the task) stops it: no event of it arrives
// afterwards, and the file it was writing is deleted.
class DownloadTask : public QObject {
    Q_OBJECT
public:
    ~DownloadTask() override;
    void cancel();
    bool active() const { return active_; }

signals:
    // The part received so far, 0..1; only while the whole length is known.
    void progress(double fraction);
    // The whole file is in `path`; `sha256Hex` is its SHA-256 in lower-case hexadecimal, computed
    // as the bytes arrived.
    void finished(const QString& path, const QByteArray& sha256Hex);
    // It failed (an HTTP status other than 2xx, a cut or stalled transfer, a file that cannot be
    // written); the partial file is deleted already.
    void failed(const QString& reason);

private:
    friend class BackgroundDownloader;
    explicit DownloadTask(QObject* parent = nullptr)
        : QObject(parent) {}
    void end() { active_ = false; }

    QPointer<DownloadHost> host_;
    quint64 id_ = 0;
    bool active_ = true;
};

// Downloads files on a thread of its own, so neither the transfer nor the digest takes time from
// the UI loop. Each file is streamed to a new file of a unique name in the folder given (mode 0600
// where the platform has modes), and its SHA-256 is computed as it arrives.
class BackgroundDownloader : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A transfer that receives nothing for this long fails.
        std::chrono::milliseconds stallTimeout{30000};
    };

    explicit BackgroundDownloader(QObject* parent = nullptr);
    ~BackgroundDownloader() override;

    // Starts the downloader's thread, once; download() does it too when needed.
    void initialize();
    bool initialized() const { return thread_ != nullptr; }

    // Queues a download of `url` (http or https) into a new file in `folder`, named after
    // `fileTemplate` ("name-XXXXXX.exe": the X's become a unique part).
    std::unique_ptr<DownloadTask> download(const QUrl& url, const QString& folder,
                                           const QString& fileTemplate, Options options);
    std::unique_ptr<DownloadTask> download(const QUrl& url, const QString& folder,
                                           const QString& fileTemplate) {
        return download(url, folder, fileTemplate, Options{});
    }

private:
    QThread* thread_ = nullptr;
    QPointer<DownloadHost> host_;
    quint64 lastId_ = 0;
};

} // namespace kivo
