#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace kivo {

class AppStartup;

// The start-up benchmarks' frame marks. When KIVO_BENCH_FRAMES is set, one line per first frame is
// printed on standard output, "frame <mark> <ms>": the window's first frame ("window") and the first
// frame after the splash ("/" -> "splash") and the tab frame ("/fullapp" -> "home") became the
// current route, with the milliseconds since the process was executed. The variable's value names
// the mark after which the process quits ("splash", "home"; anything else never quits). Without the
// variable nothing is added.
void installFrameMarks(AppStartup& startup);

// Milliseconds since this process was executed: since KIVO_BENCH_EXEC_NS (CLOCK_MONOTONIC
// nanoseconds the benchmark took just before the exec), else since the start time in
// /proc/self/stat (10 ms steps). Inline, so the benchmarks' own empty window uses the same clock
// without linking the client.
inline double msSinceExec() {
    struct Origin {
        clockid_t clock;
        double execMs;
    };
    auto now = [](clockid_t id) {
        timespec ts{};
        clock_gettime(id, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    };
    static const Origin origin = [] {
        if (const char* given = std::getenv("KIVO_BENCH_EXEC_NS"); given && *given)
            return Origin{CLOCK_MONOTONIC, std::strtod(given, nullptr) / 1e6};
        // Field 22, the start in ticks since boot; the command name (field 2) may hold spaces.
        char text[1024] = {};
        if (FILE* f = std::fopen("/proc/self/stat", "r")) {
            text[std::fread(text, 1, sizeof text - 1, f)] = 0;
            std::fclose(f);
        }
        const char* p = std::strrchr(text, ')');
        for (int field = 2; p && field < 22; ++field)
            p = std::strchr(p + 1, ' ');
        const double ticks = p ? std::strtod(p + 1, nullptr) : 0.0;
        return Origin{CLOCK_BOOTTIME, ticks * 1000.0 / double(sysconf(_SC_CLK_TCK))};
    }();
    return now(origin.clock) - origin.execMs;
}

} // namespace kivo
