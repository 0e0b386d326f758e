/*
 * Provides wall time, steady time and timers, all bent by a process-wide scale, offset and fixed
 * values, so time can be sped up or frozen. The scale comes from KIVO_TIME_SCALE at start-up. It
 * divides elapsed steady time and multiplies every timer duration, so at scale 0.1 a 1 s sleep
 * takes 100 ms while steadyMs runs ten times fast. Wall time adds the offset unless a fixed value
 * replaces it.
 */
#include "base/Clock.h"

#include "base/SteadyClockControl.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace kivo {
namespace {
// Parsed once at static initialisation; a missing, unreadable, zero or negative value means 1.
double g_scale = [] {
    bool ok = false;
    const double s = qEnvironmentVariable("KIVO_TIME_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}();
qint64 g_offset = 0;
std::optional<qint64> g_fixed;
std::optional<qint64> g_fixedSteady;
} // namespace

qint64 Clock::nowMs() {
    return g_fixed ? *g_fixed : QDateTime::currentMSecsSinceEpoch() + g_offset;
}
qint64 Clock::systemNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
qint64 Clock::fromSystemUs(qint64 systemUs) {
    // With a fixed time, every system instant maps to the same value, the fixed ms times 1000.
    return g_fixed ? *g_fixed * 1000 : systemUs + g_offset * 1000;
}
qint64 Clock::nowUs() {
    return fromSystemUs(systemNowUs());
}
qint64 Clock::steadyMs() {
    if (g_fixedSteady) return *g_fixedSteady;
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Counts from the first call, not from process start. At scale 2, three real seconds read as
    // 1500 ms, floored.
    return static_cast<qint64>(std::floor(static_cast<double>(started.nsecsElapsed()) / 1e6 / g_scale));
}
double Clock::timeScale() { return g_scale; }
void Clock::setTimeScale(double scale) { g_scale = scale > 0 ? scale : 1.0; }
void Clock::setNowOffsetMs(qint64 offset) { g_offset = offset; }
void Clock::setFixedNowMs(std::optional<qint64> ms) {
    g_fixed = ms;
}
void setFixedSteadyMs(std::optional<qint64> ms) {
    g_fixedSteady = ms;
}

int Clock::scaled(ms duration) {
    // Rounded up and clamped to the int range, so 1500 ms at scale 0.001 gives 2, not 1.
    const double v = std::ceil(static_cast<double>(duration.count()) * g_scale);
    return static_cast<int>(std::clamp(v, 0.0, 2147483647.0));
}

namespace {
constexpr qint64 kTimeoutFloorMs = 2000;
}

int Clock::scaledTimeout(ms duration) {
    // Scaling never shortens a timeout below the lesser of its own length and 2 s. 10 s at scale
    // 0.01 gives 2000 ms, while 500 ms at that scale stays 500.
    return std::max(scaled(duration), static_cast<int>(std::min<qint64>(duration.count(), kTimeoutFloorMs)));
}

QCoro::Task<> Clock::sleepFor(ms duration) {
    // Precise: a coarse timer may end a wait up to 5 % early, and "wait 1 s" means at least 1 s.
    QTimer timer;
    timer.setSingleShot(true);
    makePrecise(timer);
    timer.start(scaled(duration));
    co_await timer;
}

void Clock::makePrecise(QTimer& timer) {
    timer.setTimerType(Qt::PreciseTimer);
}

QTimer* Clock::singleShot(ms delay, QObject* context, std::function<void()> fn) {
    auto* timer = new QTimer(context);
    makePrecise(*timer);
    timer->setSingleShot(true);
    // The timer deletes itself when it fires, and then fn runs. context owns the timer, so
    // destroying context first cancels the call.
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(scaled(delay));
    return timer;
}

QTimer* Clock::periodic(ms interval, QObject* context, std::function<void()> fn) {
    auto* timer = new QTimer(context);
    makePrecise(*timer);
    QObject::connect(timer, &QTimer::timeout, context, std::move(fn));
    timer->start(scaled(interval));
    return timer;
}

} // namespace kivo
