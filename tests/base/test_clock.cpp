/*
 * Checks the Clock seam: a time scale shortens sleeps and timer periods, an offset moves nowMs
 * ahead of the system clock, and both timer helpers make precise timers.
 */
#include "base/Clock.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

using namespace kivo;
using kivo::test::runTask;

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void clockScalesWaitsButKeepsNumbers() {
        // At 0.001 the 3 s sleep below takes about 3 ms, far under the 1000 ms bound.
        Clock::setTimeScale(0.001);
        QElapsedTimer timer;
        timer.start();
        runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(std::chrono::seconds(3)); });
        QVERIFY(timer.elapsed() < 1000);
        // 3 s is 3000 ms, times 0.001 gives 3.
        QCOMPARE(Clock::scaled(std::chrono::seconds(3)), 3);
        int ticks = 0;
        QObject context;
        // A 1 s period at scale 0.001 ticks about every millisecond, so three ticks come well
        // inside the retry wait.
        Clock::periodic(std::chrono::seconds(1), &context, [&] { ++ticks; });
        QTRY_VERIFY(ticks >= 3);
        Clock::setTimeScale(1.0);
        Clock::setNowOffsetMs(3600 * 1000);
        // One hour of offset; the 5 ms slack allows for nowMs being read before the system time.
        QVERIFY(Clock::nowMs() - QDateTime::currentMSecsSinceEpoch() >= 3600 * 1000 - 5);
        Clock::setNowOffsetMs(0);
    }

    // Coarse timers may fire 5 % early or late; every timer the seam makes keeps its time.
    void clockTimersArePrecise() {
        QObject context;
        QCOMPARE(Clock::singleShot(std::chrono::seconds(6), &context, [] {})->timerType(), Qt::PreciseTimer);
        QCOMPARE(Clock::periodic(std::chrono::seconds(60), &context, [] {})->timerType(), Qt::PreciseTimer);
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "test_clock.moc"
