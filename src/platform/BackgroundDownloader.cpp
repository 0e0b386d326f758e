#include "platform/BackgroundDownloader.h"

#include "base/CrossThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>

namespace kivo {

// Runs one transfer on the downloader's thread: the bytes go to the file and into the digest as
// they arrive.
class DownloadWorker : public QObject {
    Q_OBJECT
public:
    DownloadWorker(QUrl url, QString folder, QString fileTemplate, BackgroundDownloader::Options options)
        : url_(std::move(url))
        , folder_(std::move(folder))
        , fileTemplate_(std::move(fileTemplate))
        , options_(options) {}

    ~DownloadWorker() override {
        // Ended from outside (the downloader went) before the file was whole.
        if (!done_) dropFile();
    }

    void start() {
        const QString scheme = url_.scheme().toLower();
        if (!url_.isValid() || url_.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return fail(QStringLiteral("not a web address"));
        if (!QDir().mkpath(folder_)) return fail(QStringLiteral("cannot create the download folder"));
        file_ = std::make_unique<QTemporaryFile>(QDir(folder_).filePath(fileTemplate_));
        file_->setAutoRemove(false);
        if (!file_->open()) return fail(QStringLiteral("cannot create the file: ") + file_->errorString());

        network_ = new QNetworkAccessManager(this);
        QNetworkRequest request(url_);
        request.setTransferTimeout(int(options_.stallTimeout.count()));
        reply_ = network_->get(request);
        connect(reply_, &QNetworkReply::readyRead, this, &DownloadWorker::takeBytes);
        connect(reply_, &QNetworkReply::finished, this, &DownloadWorker::onFinished);
    }

    // Stops without a word: the file goes.
    void abort() {
        if (done_) return;
        done_ = true;
        stopReply();
        dropFile();
        emit ended();
    }

signals:
    void progress(double fraction);
    void finished(const QString& path, const QByteArray& sha256Hex);
    void failed(const QString& reason);
    void ended();

private:
    bool statusRefused() const {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
    }

    void takeBytes() {
        if (done_ || !reply_) return;
        // A refusal's page is no part of the file; the reply's end reports the status.
        if (statusRefused()) {
            reply_->readAll();
            return;
        }
        const QByteArray bytes = reply_->readAll();
        if (bytes.isEmpty()) return;
        if (file_->write(bytes) != bytes.size())
            return fail(QStringLiteral("cannot write the file: ") + file_->errorString());
        hash_.addData(bytes);
        received_ += bytes.size();
        const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (total > 0) {
            const double fraction = std::min(1.0, double(received_) / double(total));
            // One event per thousandth is plenty for a bar, however small the pieces arrive.
            if (fraction - lastProgress_ >= 0.001 || fraction >= 1.0) {
                lastProgress_ = fraction;
                emit progress(fraction);
            }
        }
    }

    void onFinished() {
        if (done_) return;
        if (reply_->error() != QNetworkReply::NoError) return fail(reply_->errorString());
        takeBytes();
        if (done_) return;
        if (statusRefused())
            return fail(QStringLiteral("HTTP status %1")
                            .arg(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (total > 0 && received_ != total)
            return fail(QStringLiteral("the transfer ended after %1 of %2 bytes").arg(received_).arg(total));
        if (!file_->flush()) return fail(QStringLiteral("cannot write the file: ") + file_->errorString());
        const QString path = file_->fileName();
        file_->close();
        done_ = true;
        stopReply();
        emit finished(path, hash_.result().toHex());
        emit ended();
    }

    void fail(const QString& reason) {
        if (done_) return;
        done_ = true;
        stopReply();
        dropFile();
        emit failed(reason);
        emit ended();
    }

    void stopReply() {
        if (!reply_) return;
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }

    void dropFile() {
        if (!file_) return;
        file_->close();
        if (!file_->fileName().isEmpty()) QFile::remove(file_->fileName());
        file_.reset();
    }

    QUrl url_;
    QString folder_;
    QString fileTemplate_;
    BackgroundDownloader::Options options_;
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<QTemporaryFile> file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 received_ = 0;
    double lastProgress_ = 0.0;
    bool done_ = false;
};

// Lives on the downloader's thread and owns its workers, so a cancel from the UI thread reaches a
// worker only while it exists.
class DownloadHost : public QObject {
public:
    void adopt(quint64 id, DownloadWorker* worker) {
        worker->setParent(this);
        workers_.insert(id, worker);
        connect(worker, &DownloadWorker::ended, this, [this, id, worker] {
            workers_.remove(id);
            worker->deleteLater();
        });
        worker->start();
    }
    void abort(quint64 id) {
        if (DownloadWorker* worker = workers_.value(id)) worker->abort();
    }

private:
    QHash<quint64, DownloadWorker*> workers_;
};

DownloadTask::~DownloadTask() {
    cancel();
}

void DownloadTask::cancel() {
    if (!active_) return;
    active_ = false;
    // The worker lives on the downloader's thread: the abort runs there, if the worker is still
    // there. The host goes only while this thread waits for it, so the pointer is never stale here.
    if (QPointer<DownloadHost> host = host_)
        postTo(host, [host, id = id_] { host->abort(id); });
}

BackgroundDownloader::BackgroundDownloader(QObject* parent)
    : QObject(parent) {}

BackgroundDownloader::~BackgroundDownloader() {
    if (!thread_) return;
    // The workers go with their host, on their own thread; a file not yet whole is deleted.
    DownloadHost* host = host_;
    QMetaObject::invokeMethod(
        host, [host] { delete host; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void BackgroundDownloader::initialize() {
    if (thread_) return;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("downloads"));
    host_ = new DownloadHost;
    host_->moveToThread(thread_);
    thread_->start();
}

std::unique_ptr<DownloadTask> BackgroundDownloader::download(const QUrl& url, const QString& folder,
                                                             const QString& fileTemplate, Options options) {
    initialize();
    std::unique_ptr<DownloadTask> task(new DownloadTask);
    auto* worker = new DownloadWorker(url, folder, fileTemplate, options);
    DownloadTask* t = task.get();
    // Queued onto this thread: each event is checked against the task's state when it arrives, so
    // nothing arrives after a cancel.
    connect(worker, &DownloadWorker::progress, t, [t](double fraction) {
        if (t->active_) emit t->progress(fraction);
    });
    // Heard by the downloader, not the task: a task cancelled or gone after the last byte but
    // before the file was handed over leaves a file that is no one's, so it goes.
    connect(worker, &DownloadWorker::finished, this, [t = QPointer<DownloadTask>(t)](const QString& path,
                                                                                  const QByteArray& digest) {
        if (!t || !t->active_) {
            QFile::remove(path);
            return;
        }
        t->end();
        emit t->finished(path, digest);
    });
    connect(worker, &DownloadWorker::failed, t, [t](const QString& reason) {
        if (!t->active_) return;
        t->end();
        emit t->failed(reason);
    });
    t->host_ = host_;
    t->id_ = ++lastId_;
    worker->moveToThread(thread_);
    postTo(host_, [host = host_.data(), worker, id = t->id_] { host->adopt(id, worker); });
    return task;
}

} // namespace kivo

#include "BackgroundDownloader.moc"
