// The client's start-up against an empty Qt Quick window of 400×800 started and drawn the same way
// (bench_empty_window makes the client's choice of renderer): from the exec to the splash page's
// first frame (a first start, empty data folder) and to the home tab's first frame (the dev
// backend's demo user signed in), each beside the empty window's first frame. The programs run one
// after the other, empty window then client, alternating; the ratio of each pair is taken and the
// median printed, the ratios last (goals: the splash within 1.3× the empty window without the
// commands, the home tab within 3×). The six commands a start runs before its window are timed by
// themselves in each round too, so the client's own share shows beside the commands' (on Windows,
// the system's tools).
//
// Runs inside the latency lab (the client ends whatever holds the core's ports), on Xvfb (a display
// of its own unless DISPLAY is set); QSG_RHI_BACKEND=opengl set makes both draw with OpenGL:
//   ./build/kivo-latencylab -- ./build/bench/client/bench_startup [rounds]
#include "ClientRig.h"
#include "support/LatencyLab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kivo::bench;

namespace {
// The commands a first start runs before its window, one after the other as the client runs them:
// the release of the three default ports, then the core's three port checks. Their time is the
// commands' own (the fakes here, Windows' own tools there), not the client's: milliseconds.
double startCommandsMs(const ClientRig& rig, const QString& dataFolder) {
    const QString bin = rig.buildDir() + QStringLiteral("/fakewin/bin/");
    std::vector<std::pair<QString, QStringList>> commands;
    for (int port : {7889, 7890, 7891})
        commands.push_back({bin + QStringLiteral("cmd"),
                            {QStringLiteral("/c"), QStringLiteral("netstat -aon | findstr :%1").arg(port)}});
    for (int i = 0; i < 3; ++i)
        commands.push_back({bin + QStringLiteral("netstat"), {QStringLiteral("-aon")}});
    QElapsedTimer t;
    t.start();
    for (const auto& [program, arguments] : commands) {
        QProcess p;
        p.setProcessEnvironment(rig.environment(dataFolder));
        p.start(program, arguments);
        p.waitForFinished(10000);
        p.readAllStandardOutput();
    }
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!kivo::test::LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString loadBefore = ClientRig::loadNote();
    ClientRig rig;
    if (!rig.ok()) return 1;
    const QString guest = rig.dataFolder(QStringLiteral("guest"), false);
    const QString member = rig.dataFolder(QStringLiteral("member"), true);
    const QString emptyData = rig.dataFolder(QStringLiteral("empty"), false);

    // One start of each first, unmeasured: the disk cache and the data folders' first-start work.
    rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("window"), 30000);
    rig.run(rig.client(), {}, guest, QStringLiteral("splash"), 60000);
    rig.run(rig.client(), {}, member, QStringLiteral("home"), 60000);

    std::vector<double> empty, splash, home, splashRatio, homeRatio, commands, ownSplashRatio;
    auto emptyRun = [&] {
        const Run r = rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("window"), 30000);
        const double ms = r.frames.count(QStringLiteral("window")) ? r.frames.at(QStringLiteral("window")) : 0;
        if (ms > 0) empty.push_back(ms);
        return ms;
    };
    for (int i = 0; i < rounds; ++i) {
        const double a1 = emptyRun();
        const Run s = rig.run(rig.client(), {}, guest, QStringLiteral("splash"), 60000);
        const double c = startCommandsMs(rig, emptyData);
        const double a2 = emptyRun();
        const Run h = rig.run(rig.client(), {}, member, QStringLiteral("home"), 60000);
        const double sMs = s.frames.count(QStringLiteral("splash")) ? s.frames.at(QStringLiteral("splash")) : 0;
        const double hMs = h.frames.count(QStringLiteral("home")) ? h.frames.at(QStringLiteral("home")) : 0;
        std::printf("round %d: empty %.1f ms, splash %.1f ms, start's commands %.1f ms, empty %.1f ms, home %.1f ms\n",
                    i + 1, a1, sMs, c, a2, hMs);
        std::fflush(stdout);
        if (a1 > 0 && sMs > 0) {
            splash.push_back(sMs);
            splashRatio.push_back(sMs / a1);
            commands.push_back(c);
            ownSplashRatio.push_back((sMs - c) / a1);
        }
        if (a2 > 0 && hMs > 0) {
            home.push_back(hMs);
            homeRatio.push_back(hMs / a2);
        }
    }
    std::printf("display: %s; renderer: %s; %d processor cores; load %s before, %s after\n",
                qPrintable(rig.displayNote()), qPrintable(ClientRig::rendererNote()), QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(ClientRig::loadNote()));
    std::printf("empty 400x800 window, first frame:         median %.1f ms (%zu runs)\n", median(empty), empty.size());
    std::printf("client, splash page's first frame:         median %.1f ms\n", median(splash));
    std::printf("  the six commands before its window:      median %.1f ms (port release, port checks)\n",
                median(commands));
    std::printf("client, home tab's first frame, signed in: median %.1f ms\n", median(home));
    std::printf("ratio, splash:                  %.2fx with the commands\n", median(splashRatio));
    std::printf("ratio, splash without commands: %.2fx (goal <= 1.3x)\n", median(ownSplashRatio));
    std::printf("ratio, home tab signed in:      %.2fx (goal <= 3x)\n", median(homeRatio));
    return splash.empty() || home.empty() ? 1 : 0;
}
