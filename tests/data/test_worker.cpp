// Work handed to the thread pool and back (base/Worker.h), and calls queued from another thread
// (base/CrossThread.h). In the ThreadSanitizer build (scripts/tsan) the hand-offs below are plain,
// unlocked memory on both sides: a missing mark shows there as a report in this test.
#include "base/CrossThread.h"
#include "base/Worker.h"
#include "support/TestEnv.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kivo;
using kivo::test::runTask;

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
    int code = 7;
};

// Plain memory written by one side and read by the other, as the client's workers do with profile
// texts and parsed answers.
struct Shared {
    std::vector<int> written;
    QString text;
};

class Receiver : public QObject {
    Q_OBJECT
signals:
    void received();
};

} // namespace

class WorkerTest : public QObject {
    Q_OBJECT
private slots:
    void resultsComeBackAndArgumentsGoOver() {
        const QThread* ui = QThread::currentThread();
        QString before = QStringLiteral("profile");
        auto shared = std::make_shared<Shared>();
        shared->written = {1, 2, 3};
        runTask([&]() -> QCoro::Task<> {
            const auto [thread, length, sum] = co_await startOnWorker(
                [shared](QString text) {
                    int sum = 0;
                    for (int v : shared->written)
                        sum += v;
                    shared->written.push_back(sum);
                    shared->text = text + QStringLiteral(" read");
                    return std::tuple(QThread::currentThread(), int(text.size()), sum);
                },
                before);
            CO_VERIFY(thread != ui);
            CO_COMPARE(length, 7);
            CO_COMPARE(sum, 6);
        });
        // What the worker wrote is this thread's to read once the result is in.
        QCOMPARE(shared->written, (std::vector<int>{1, 2, 3, 6}));
        QCOMPARE(shared->text, QStringLiteral("profile read"));
    }

    // A result that cannot be copied comes back moved; the pool's own result store would need a copy.
    void moveOnlyResult() {
        std::unique_ptr<int> got;
        runTask([&]() -> QCoro::Task<> {
            got = co_await startOnWorker([] { return std::make_unique<int>(42); });
        });
        QVERIFY(got);
        QCOMPARE(*got, 42);
    }

    // What the function throws reaches the awaiting side as it was thrown (QtConcurrent would wrap
    // anything but its own exception type).
    void thrownComesBackAsThrown_data() {
        QTest::addColumn<bool>("isVoid");
        QTest::newRow("with a result") << false;
        QTest::newRow("without a result") << true;
    }
    void thrownComesBackAsThrown() {
        QFETCH(bool, isVoid);
        std::optional<Refused> caught;
        runTask([&]() -> QCoro::Task<> {
            try {
                if (isVoid)
                    co_await startOnWorker([] { throw Refused("no such file"); });
                else
                    co_await startOnWorker([]() -> int { throw Refused("no such file"); });
            } catch (const Refused& e) {
                caught = e;
            }
        });
        QVERIFY(caught);
        QCOMPARE(QString::fromUtf8(caught->what()), QStringLiteral("no such file"));
        QCOMPARE(caught->code, 7);
    }

    // Kept as a member and taken later: a blocking wait, or an await after the function has ended.
    void keptAndTakenLater() {
        WorkerResult<QString> read = startOnWorker([] { return QStringLiteral("table"); });
        QVERIFY(read.isValid());
        read.waitForFinished();
        QVERIFY(read.isFinished());
        QCOMPARE(read.take(), QStringLiteral("table"));
        QVERIFY(!read.isValid());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, read.take());

        WorkerResult<int> later = startOnWorker([](int a, int b) { return a * b; }, 6, 7);
        int product = 0;
        runTask([&]() -> QCoro::Task<> { product = co_await later; });
        QCOMPARE(product, 42);

        // Nothing started: a void one is done at once.
        WorkerResult<void> none;
        QVERIFY(none.isFinished());
        bool passed = false;
        runTask([&]() -> QCoro::Task<> {
            co_await none;
            passed = true;
        });
        QVERIFY(passed);
    }

    // A thread of its own posts to an object of this thread: the call runs here, from the event loop,
    // and sees what the thread wrote before it posted.
    void postedCallRunsOnTheObjectsThread() {
        Receiver receiver;
        auto shared = std::make_shared<Shared>();
        const QThread* ui = QThread::currentThread();
        const QThread* ranOn = nullptr;
        std::thread poster([&receiver, shared, &ranOn] {
            shared->written = {4, 5};
            shared->text = QStringLiteral("from the thread");
            postTo(&receiver, [&receiver, shared, &ranOn] {
                ranOn = QThread::currentThread();
                shared->written.push_back(6);
                emit receiver.received();
            });
        });
        runTask([&]() -> QCoro::Task<> { co_await qCoro(&receiver, &Receiver::received); });
        poster.join();
        QCOMPARE(ranOn, ui);
        QCOMPARE(shared->written, (std::vector<int>{4, 5, 6}));
        QCOMPARE(shared->text, QStringLiteral("from the thread"));
    }

    // A call posted to an object that is gone by the time the loop gets to it is dropped.
    void postedCallToAGoneObjectIsDropped() {
        bool ran = false;
        auto* receiver = new Receiver;
        std::thread poster([receiver, &ran] { postTo(receiver, [&ran] { ran = true; }); });
        poster.join();
        delete receiver;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "test_worker.moc"
