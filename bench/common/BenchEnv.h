#pragma once

// The environment the tests get from CTest, for benchmarks built on the tests' worlds: the build
// and source folders, the core library's and the assets' folders, the offscreen platform.
#include "support/LatencyLab.h"

#include <QByteArray>
#include <QTest>
#include <QtGlobal>
#include <cstdio>

namespace kivo::bench {

inline void setTestEnvironment() {
    auto fallback = [](const char* name, const QByteArray& value) {
        if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
    };
    const QByteArray build = KIVO_BENCH_BUILD_DIR;
    fallback("KIVO_BUILD_DIR", build);
    fallback("KIVO_SOURCE_DIR", KIVO_BENCH_SOURCE_DIR);
    fallback("KIVOVPN_CORE_DIR", build);
    fallback("KIVOVPN_ASSETS_DIR", build + "/assets");
    fallback("QT_QPA_PLATFORM", "offscreen");
}

// Runs the benchmark's slots as a test run would (its checks are the tests' own), inside the lab;
// `only` names the one slot to run (all when none).
inline int runInLab(QObject& bench, const char* program, const char* only = nullptr) {
    if (!kivo::test::LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", program);
        return 2;
    }
    const char* testArgs[] = {program, "-silent", only};
    return QTest::qExec(&bench, only ? 3 : 2, const_cast<char**>(testArgs));
}

} // namespace kivo::bench
