#include "engine/CandidatePing.h"

#include "base/CrossThread.h"
#include "engine/LatencyProbe.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QThread>
#include <memory>
#include <optional>

namespace kivo {
namespace {

class PingBatch;

// Lives on a thread of its own; replies once, then ends its thread.
class PingWorker : public QObject {
    Q_OBJECT
public:
    PingWorker(std::weak_ptr<PingBatch> batch, int index, QString ip, int port)
        : batch_(std::move(batch))
        , index_(index)
        , ip_(std::move(ip))
        , port_(port) {}

    void start() { run(); }

private:
    QCoro::Task<> run() {
        int ms = kPingFailedMs;
        try {
            ms = co_await tcpPing(ip_, port_);
        } catch (...) {
            ms = kPingFailedMs;
        }
        if (ms <= 0 || ms > 1000) ms = kPingFailedMs;
        reply(ms);
        QThread::currentThread()->quit();
    }
    void reply(int ms);

    std::weak_ptr<PingBatch> batch_;
    int index_;
    QString ip_;
    int port_;
};

// The answers of one batch, on the starter's thread.
class PingBatch : public QObject {
    Q_OBJECT
public:
    explicit PingBatch(int size)
        : answers(size)
        , pending(size) {}

    void answer(int index, int ms) {
        if (index < 0 || index >= answers.size() || answers[index]) return;
        answers[index] = ms;
        if (--pending == 0) emit done();
    }

    QList<std::optional<int>> answers;
    int pending;

signals:
    void done();
};

// The reply goes to the application object's thread, where the batch lives and is only ever
// dropped: a signal connection to the batch would share its slot object with this thread, which
// then frees it when the worker goes.
void PingWorker::reply(int ms) {
    postTo(QCoreApplication::instance(), [batch = batch_, index = index_, ms] {
        if (const auto b = batch.lock()) b->answer(index, ms);
    });
}

} // namespace

QCoro::Task<QList<CandidatePing>> pingOnWorkers(QStringList ips, int port) {
    auto batch = std::make_shared<PingBatch>(int(ips.size()));
    PingBatch* b = batch.get();
    for (int i = 0; i < ips.size(); ++i) {
        auto* thread = new QThread;
        auto* worker = new PingWorker(batch, i, ips[i], port);
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::started, worker, &PingWorker::start);
        // Comes after the worker's reply, when there was one: a worker that ended without one failed.
        QObject::connect(thread, &QThread::finished, b, [b, i] { b->answer(i, kPingFailedMs); });
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        // A thread the system refused to start never finishes either.
        if (!thread->isRunning() && !thread->isFinished()) {
            b->answer(i, kPingFailedMs);
            delete worker;
            delete thread;
        }
    }
    if (b->pending > 0) co_await qCoro(b, &PingBatch::done);
    QList<CandidatePing> out;
    for (int i = 0; i < ips.size(); ++i)
        out << CandidatePing{ips[i], b->answers[i].value_or(kPingFailedMs)};
    co_return out;
}

} // namespace kivo

#include "CandidatePing.moc"
