#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

// The one seam for time: every wait, poll and timer of the client goes through it, so tests can run a
// 3 s wait in 3 ms (time scale) and move "now" (offset) while the code keeps its real numbers.
class Clock {
public:
    using ms = std::chrono::milliseconds;

    // Milliseconds since the Unix epoch (plus the test offset).
    static qint64 nowMs();
    static qint64 nowSecs() { return nowMs() / 1000; }
    // The same in microseconds, for measurements finer than a millisecond (the clock check).
    static qint64 nowUs();
    // An instant of the system clock in microseconds since the epoch (such as a kernel's arrival
    // stamp), as `nowUs()` reads it: plus the test offset, or the fixed time while a test fixes now.
    static qint64 fromSystemUs(qint64 systemUs);
    // The system clock itself in microseconds since the epoch, without the test offset.
    static qint64 systemNowUs();
    // A monotonic count of milliseconds as the code measures durations: real time divided by the time
    // scale, so a scaled test's one-second interval is one second to the code, too.
    static qint64 steadyMs();

    // 1.0 in production. Read once from KIVO_TIME_SCALE so subprocess tests can scale too.
    static double timeScale();
    static void setTimeScale(double scale);
    static void setNowOffsetMs(qint64 offset);
    // Tests: "now" stands still at this time (none: the running clock again).
    static void setFixedNowMs(std::optional<qint64> ms);

    // A duration as the event loop will actually wait it.
    static int scaled(ms duration);
    // A network time-out: scaled like every wait, but never below 2 s (or the unscaled value when
    // shorter), so a test that speeds up time still gives a loopback answer time to arrive on a
    // loaded machine (which took more than half a second). A test that wants a time-out lets the
    // peer give no answer at all instead of racing it.
    static int scaledTimeout(ms duration);

    static QCoro::Task<> sleepFor(ms duration);

    // Every timer of the client keeps its time: Qt's default coarse timers may fire 5 % early or late
    // (a 6 s phase ending at 5.7 s). Timers made elsewhere pass through here.
    static void makePrecise(QTimer& timer);

    // Timers owned by `context`, precise; they stop when it is destroyed.
    static QTimer* singleShot(ms delay, QObject* context, std::function<void()> fn);
    static QTimer* periodic(ms interval, QObject* context, std::function<void()> fn);
};

} // namespace kivo
