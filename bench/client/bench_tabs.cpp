// The tab frame's first views, signed in with 500 nodes in 50 groups (NodeWorld.h): the client
// itself (KIVO_BENCH_TABS, src/app/BenchTabs.h), 2 s after the home tab shows, opens the nodes tab,
// scrolls its group panels down and back, runs its latency test, then switches to the plans, the
// profile and the home tab, each for the first time. Printed, the median over `rounds` starts:
//  - the nodes tab's open: from the switch to the first frame with its groups shown (goal 100 ms);
//  - each part's longest UI stall (goal: none over 16 ms): the longest gap of a 1 ms timer on the
//    UI thread, and beside it the thread's own processor time in one gap (on a shared machine the
//    gap also holds the time other processes had the core).
//
// Runs inside the latency lab, on Xvfb (QSG_RHI_BACKEND=opengl set draws with OpenGL):
//   ./build/kivo-latencylab -- ./build/bench/client/bench_tabs [rounds]
#include "ClientRig.h"
#include "NodeWorld.h"
#include "support/LatencyLab.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace kivo::bench;
using kivo::test::LatencyLab;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString loadBefore = ClientRig::loadNote();
    QTemporaryDir dir;
    ClientRig rig(NodeWorld::make(dir.path()));
    if (!rig.ok()) return 1;

    const std::vector<std::pair<QString, QString>> parts = {
        {QStringLiteral("tab1"), QStringLiteral("nodes tab, first switch (its open)")},
        {QStringLiteral("nodes-scroll"), QStringLiteral("nodes tab, scrolling the 50 panels")},
        {QStringLiteral("nodes-latency"), QStringLiteral("nodes tab, latencies of 500 nodes arriving")},
        {QStringLiteral("tab2"), QStringLiteral("plans tab, first switch")},
        {QStringLiteral("tab3"), QStringLiteral("profile tab, first switch")},
        {QStringLiteral("tab0"), QStringLiteral("home tab, back")}};
    std::map<QString, std::vector<double>> values;
    // Signed in: each round starts from a copy.
    const QString signedIn = rig.dataFolder(QStringLiteral("member"), true);
    qputenv("KIVO_BENCH_TABS", "1");
    for (int round = 0; round < rounds; ++round) {
        const QString member = rig.copyOfFolder(QStringLiteral("member%1").arg(round), signedIn);
        const Run r = rig.run(rig.client(), {}, member, QStringLiteral("none"), 600000,
                              [](qint64, const Run& run) { return run.frames.count(QStringLiteral("tabs-done")) > 0; });
        if (!r.frames.count(QStringLiteral("tabs-done"))) {
            std::fprintf(stderr, "round %d: the client did not finish its tab run\n", round + 1);
            continue;
        }
        std::printf("round %d: nodes open %.1f ms;", round + 1, r.frames.at(QStringLiteral("nodes-open")));
        for (const auto& [name, what] : r.frames) {
            values[name].push_back(what);
            if (name.startsWith(QLatin1String("stall-")) && !name.startsWith(QLatin1String("stall-own-")))
                std::printf(" %s %.1f (own %.1f)", qPrintable(name.mid(6)), what,
                            r.frames.count(QStringLiteral("stall-own-") + name.mid(6))
                                ? r.frames.at(QStringLiteral("stall-own-") + name.mid(6))
                                : 0.0);
        }
        std::printf(" ms; %d latencies stored\n", NodeWorld::storedLatencies(member));
        std::fflush(stdout);
    }
    qunsetenv("KIVO_BENCH_TABS");
    if (values.empty()) return 1;
    std::printf("display: %s; renderer: %s; %d processor cores; load %s before, %s after\n",
                qPrintable(rig.displayNote()), qPrintable(ClientRig::rendererNote()), QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(ClientRig::loadNote()));
    std::printf("medians of %zu rounds; a stall is the longest gap of a 1 ms timer on the UI thread, (own) the "
                "thread's processor time in its longest gap\n",
                values[QStringLiteral("nodes-open")].size());
    std::printf("nodes tab with 500 nodes, open: %.1f ms (goal <= 100 ms)\n", median(values[QStringLiteral("nodes-open")]));
    for (const auto& [name, what] : parts)
        std::printf("%-44s longest stall %6.1f ms (own %5.1f ms; goal <= 16 ms)\n", qPrintable(what),
                    median(values[QStringLiteral("stall-") + name]), median(values[QStringLiteral("stall-own-") + name]));
    return 0;
}
