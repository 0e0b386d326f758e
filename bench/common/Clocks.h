#pragma once

// The benchmarks' clocks: the calling thread's processor time and the monotonic wall clock.
#include <QtGlobal>
#include <ctime>

namespace kivo::bench {

inline qint64 threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

inline qint64 wallNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline qint64 wallMicros() {
    return wallNanos() / 1000;
}

} // namespace kivo::bench
