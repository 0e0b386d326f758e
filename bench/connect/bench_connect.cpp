// The connection's own time in a connect, beside the waits it is made to take: a system-proxy
// connect and a TUN connect against the stand-in core (a real shared library on the core's fixed
// ports) and the fake Windows commands, as tests/engine/test_connection.cpp runs them.
//
// Method: every prescribed wait and poll interval goes through the clock seam, so a connect at time
// scale s takes T(s) = own + s × waits, where `own` is what does not scale (our code, the core's
// calls, the fake commands' processes). The connect is timed at s and 2s, alternating, and
// own = 2·T(s) − T(2s) from the medians; (T(2s) − T(s)) / s gives the waits back in full seconds,
// a check that nothing else scaled. The stand-in core completes the TUN change at once, so its
// completion poll runs exactly once at either scale. Goal: own at most 50 ms.
//
// Run inside the latency lab (the fixed ports then meet no other test):
//   ./build/kivo-latencylab -- ./build/bench/connect/bench_connect [rounds]
#include "../common/BenchEnv.h"
#include "HomeTestKit.h"
#include "base/Clock.h"
#include "engine/Connection.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kivo;
using namespace kivo::test;

namespace {

int g_rounds = 7;
constexpr double kScale = 0.01;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

class ConnectBench : public QObject {
    Q_OBJECT

    HomeWorld w_;

    // One connect from a fresh world, in ms; the disconnect after it is not timed.
    double connectOnce(bool tun, double scale) {
        w_.init();
        Clock::setTimeScale(scale);
        w_.control->send({{"op", "tun"}, {"delayMs", 0}, {"neverUp", false}});
        HomeFlags flags;
        Connection conn(w_.targets(&flags), w_.neighbours, w_.neighbours);
        w_.app->setTunMode(tun);
        w_.app->setRuleMode(true);
        bool ok = false;
        QElapsedTimer t;
        t.start();
        runTask([&]() -> QCoro::Task<> { ok = co_await conn.toggleConnection(); });
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!ok || !w_.app->connected()) std::printf("  the %s connect failed\n", tun ? "TUN" : "system-proxy");
        runTask([&]() -> QCoro::Task<> { co_await conn.toggleConnection(); });
        w_.cleanup();
        return ok ? ms : -1.0;
    }

    void measure(bool tun) {
        std::vector<double> single, twice;
        for (int i = 0; i < g_rounds; ++i) {
            const double a = connectOnce(tun, kScale), b = connectOnce(tun, 2 * kScale);
            if (a < 0 || b < 0) continue;
            single.push_back(a);
            twice.push_back(b);
        }
        const double t1 = median(single), t2 = median(twice);
        std::printf("%s connect: %.1f ms at scale %.2f, %.1f ms at %.2f; prescribed waits %.2f s; own %.1f ms "
                    "(goal <= 50 ms)\n",
                    tun ? "TUN" : "system-proxy", t1, kScale, t2, 2 * kScale, (t2 - t1) / kScale / 1000.0,
                    2 * t1 - t2);
        std::fflush(stdout);
    }

private slots:
    void initTestCase() { w_.initTestCase(); }
    void systemProxyConnect() { measure(false); }
    void tunConnect() { measure(true); }
};

int main(int argc, char** argv) {
    kivo::bench::setTestEnvironment();
    QCoreApplication app(argc, argv);
    if (argc > 1) g_rounds = std::max(1, atoi(argv[1]));
    ConnectBench bench;
    return kivo::bench::runInLab(bench, argv[0]);
}

#include "bench_connect.moc"
