// The client's peak memory (VmHWM) signed in with 500 nodes in 50 groups (NodeWorld.h), after its
// latency test of them, against the empty Qt Quick window of 400×800 drawn the same way (goal:
// within 2×). The client opens the nodes tab and presses its latency test itself once the tab
// frame is up (KIVO_BENCH_LATENCY_TEST); the peak is read `seconds` after the test has ended.
// The two run one after the other, empty window first, `rounds` times (default 1); the median of
// the pairs' ratios is printed last. KIVO_BENCH_BEFORE=<an earlier build's kivovpn> measures that
// client too, in the same rounds, each of its runs right after an empty window's.
//
// Runs inside the latency lab, on Xvfb (QSG_RHI_BACKEND=opengl set for both draws with OpenGL):
//   ./build/kivo-latencylab -- ./build/bench/client/bench_memory [seconds after the latency test] [--rounds N]
// To look inside the client: --hold N keeps it running N s past the measurement (its pid is
// printed, for /proc/<pid>/smaps); --wrap "heaptrack -o /tmp/kivo" starts it under a tool (the peak
// printed is then the tool's process's, not the client's alone).
#include "ClientRig.h"
#include "NodeWorld.h"
#include "support/LatencyLab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kivo;
using namespace kivo::bench;
using kivo::test::LatencyLab;

namespace {
constexpr int kNodes = NodeWorld::kNodes;
constexpr int kGroups = NodeWorld::kGroups;
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", argv[0]);
        return 2;
    }
    const int settleSecs = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    int holdSecs = 0;
    int rounds = 1;
    QStringList wrapper;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--hold") == 0) holdSecs = std::max(0, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--wrap") == 0)
            wrapper = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    const QString loadBefore = ClientRig::loadNote();
    QTemporaryDir dir;
    ClientRig rig(NodeWorld::make(dir.path()));
    if (!rig.ok()) return 1;
    const QString emptyData = rig.dataFolder(QStringLiteral("empty"), false);
    // Signed in, nothing measured yet: each run starts from a copy of it.
    const QString signedIn = rig.dataFolder(QStringLiteral("member"), true);

    const std::vector<Contender> clients = rig.contenders();
    struct Figures {
        std::vector<double> emptyMb, clientMb, ratios;
    };
    std::vector<Figures> figures(clients.size());
    for (int round = 0; round < rounds; ++round) {
        // The clients take turns going first; each run right after an empty window's.
        for (std::size_t turn = 0; turn < clients.size(); ++turn) {
            const std::size_t k = (turn + std::size_t(round)) % clients.size();
            // The empty window's peak 3 s after its first frame (on a busy machine OpenGL's first
            // frame alone can take seconds).
            QElapsedTimer sinceShown;
            const Run empty = rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("none"), 60000,
                                      [&sinceShown](qint64, const Run& r) {
                                          if (!r.frames.count(QStringLiteral("window"))) return false;
                                          if (!sinceShown.isValid()) sinceShown.start();
                                          return sinceShown.elapsed() > 3000;
                                      });
            // The client from its start to `settleSecs` after its latency test has ended, from a
            // data folder of its own each run (signed in, nothing measured yet).
            const QString member = rig.copyOfFolder(QStringLiteral("member%1-%2").arg(round).arg(k), signedIn);
            qputenv("KIVO_BENCH_LATENCY_TEST", "1");
            QElapsedTimer sinceTest;
            qint64 peakAtSettle = 0;
            const QString program = wrapper.isEmpty() ? clients[k].program : wrapper.first();
            const QStringList arguments =
                wrapper.isEmpty() ? QStringList() : wrapper.mid(1) << clients[k].program;
            Run client = rig.run(program, arguments, member, QStringLiteral("none"), 600000,
                                 [&](qint64 pid, const Run& r) {
                                     if (!r.frames.count(QStringLiteral("latency-tested"))) return false;
                                     if (!sinceTest.isValid()) sinceTest.start();
                                     if (sinceTest.elapsed() <= settleSecs * 1000) return false;
                                     if (!peakAtSettle) {
                                         peakAtSettle = peakRssKb(pid);
                                         if (holdSecs)
                                             std::printf("holding the client, pid %lld, for %d s\n", pid, holdSecs);
                                         std::fflush(stdout);
                                     }
                                     return sinceTest.elapsed() > (settleSecs + holdSecs) * 1000;
                                 });
            qunsetenv("KIVO_BENCH_LATENCY_TEST");
            if (peakAtSettle) client.peakRssKb = peakAtSettle;
            const int measured = NodeWorld::storedLatencies(member);
            const auto mark = [&](const char* name) {
                return client.frames.count(QLatin1String(name)) ? client.frames.at(QLatin1String(name)) : 0.0;
            };
            std::printf("round %d, %s: empty window %.1f MB, client %.1f MB (%d latencies stored; home at %.0f ms, "
                        "latency test ended at %.0f ms)\n",
                        round + 1, qPrintable(clients[k].name), double(empty.peakRssKb) / 1024.0,
                        double(client.peakRssKb) / 1024.0, measured, mark("home"), mark("latency-tested"));
            std::fflush(stdout);
            // A test that measured nothing means the nodes were not the ones made here: no figure then.
            if (measured <= 0) {
                std::fprintf(stderr, "the latency test stored no latency\n");
                continue;
            }
            if (empty.peakRssKb > 0 && client.peakRssKb > 0) {
                figures[k].emptyMb.push_back(double(empty.peakRssKb) / 1024.0);
                figures[k].clientMb.push_back(double(client.peakRssKb) / 1024.0);
                figures[k].ratios.push_back(double(client.peakRssKb) / double(empty.peakRssKb));
            }
        }
    }
    std::printf("display: %s; renderer: %s; %d processor cores; load %s before, %s after\n",
                qPrintable(rig.displayNote()), qPrintable(ClientRig::rendererNote()), QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(ClientRig::loadNote()));
    bool all = true;
    for (std::size_t k = 0; k < clients.size(); ++k) {
        const Figures& f = figures[k];
        std::printf("%s (%s):\n", qPrintable(clients[k].name), qPrintable(clients[k].program));
        std::printf("  empty 400x800 window, peak RSS:  median %.1f MB\n", median(f.emptyMb));
        std::printf("  client signed in, %d nodes in %d groups, %d s after the latency test: peak RSS median %.1f MB\n",
                    kNodes, kGroups, settleSecs, median(f.clientMb));
        all = all && !f.ratios.empty();
    }
    for (std::size_t k = 0; k < clients.size(); ++k)
        std::printf("%s: ratio to the empty window: %.2fx (goal <= 2x; %zu rounds)\n", qPrintable(clients[k].name),
                    median(figures[k].ratios), figures[k].ratios.size());
    return all ? 0 : 1;
}
