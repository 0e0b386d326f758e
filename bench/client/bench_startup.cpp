// The client's start-up against an empty Qt Quick window of 400×800 started and drawn the same way
// (bench_empty_window makes the client's choice of renderer): from the exec to the splash page's
// first frame (a first start, empty data folder) and to the home tab's first frame (the dev
// backend's demo user signed in), each beside the empty window's first frame. The programs run one
// after the other, an empty window right before each client start; the ratio of each pair is taken
// and the median printed, the ratios last (goals: the splash within 1.3× the empty window without the
// commands, the home tab within 3×). The six commands a start runs before its window are timed by
// themselves in each round too, so the client's own share shows beside the commands' (on Windows,
// the system's tools).
//
// Runs inside the latency lab (the client ends whatever holds the core's ports), on Xvfb (a display
// of its own unless DISPLAY is set); QSG_RHI_BACKEND=opengl set makes both draw with OpenGL:
//   ./build/kivo-latencylab -- ./build/bench/client/bench_startup [rounds]
// KIVO_BENCH_BEFORE=<an earlier build's kivovpn> measures that client in the same rounds, each of
// its starts also right after an empty window's, so before and after meet the same load.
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

namespace {
// One client's figures over the rounds.
struct Figures {
    std::vector<double> splash, home, splashRatio, homeRatio, ownSplashRatio;
};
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
    const std::vector<Contender> clients = rig.contenders();
    std::vector<QString> guest, member;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        guest.push_back(rig.dataFolder(QStringLiteral("guest%1").arg(c), false));
        member.push_back(c == 0 ? rig.dataFolder(QStringLiteral("member0"), true)
                                : rig.copyOfFolder(QStringLiteral("member%1").arg(c), member[0]));
    }
    const QString emptyData = rig.dataFolder(QStringLiteral("empty"), false);

    // One start of each first, unmeasured: the disk cache and the data folders' first-start work.
    rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("window"), 30000);
    for (std::size_t c = 0; c < clients.size(); ++c) {
        rig.run(clients[c].program, {}, guest[c], QStringLiteral("splash"), 60000);
        rig.run(clients[c].program, {}, member[c], QStringLiteral("home"), 60000);
    }

    std::vector<double> empty, commands;
    std::vector<Figures> figures(clients.size());
    auto emptyRun = [&] {
        const Run r = rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("window"), 30000);
        const double ms = r.frames.count(QStringLiteral("window")) ? r.frames.at(QStringLiteral("window")) : 0;
        if (ms > 0) empty.push_back(ms);
        return ms;
    };
    auto markOf = [](const Run& r, const char* name) {
        return r.frames.count(QLatin1String(name)) ? r.frames.at(QLatin1String(name)) : 0.0;
    };
    for (int i = 0; i < rounds; ++i) {
        // Each client start right after an empty window's; the clients take turns going first.
        std::vector<std::size_t> order(clients.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = (k + std::size_t(i)) % order.size();
        const double c = startCommandsMs(rig, emptyData);
        commands.push_back(c);
        std::printf("round %d: start's commands %.1f ms", i + 1, c);
        for (const std::size_t k : order) {
            const double a = emptyRun();
            const double ms = markOf(rig.run(clients[k].program, {}, guest[k], QStringLiteral("splash"), 60000), "splash");
            std::printf("; empty %.1f, %s splash %.1f", a, qPrintable(clients[k].name), ms);
            if (a > 0 && ms > 0) {
                figures[k].splash.push_back(ms);
                figures[k].splashRatio.push_back(ms / a);
                figures[k].ownSplashRatio.push_back((ms - c) / a);
            }
        }
        for (const std::size_t k : order) {
            const double a = emptyRun();
            const double ms = markOf(rig.run(clients[k].program, {}, member[k], QStringLiteral("home"), 60000), "home");
            std::printf("; empty %.1f, %s home %.1f", a, qPrintable(clients[k].name), ms);
            if (a > 0 && ms > 0) {
                figures[k].home.push_back(ms);
                figures[k].homeRatio.push_back(ms / a);
            }
        }
        std::printf(" ms\n");
        std::fflush(stdout);
    }
    std::printf("display: %s; renderer: %s; %d processor cores; load %s before, %s after\n",
                qPrintable(rig.displayNote()), qPrintable(ClientRig::rendererNote()), QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(ClientRig::loadNote()));
    std::printf("empty 400x800 window, first frame:         median %.1f ms (%zu runs)\n", median(empty), empty.size());
    std::printf("the six commands before the window:        median %.1f ms (port release, port checks)\n",
                median(commands));
    for (std::size_t k = 0; k < clients.size(); ++k) {
        const Figures& f = figures[k];
        std::printf("%s (%s):\n", qPrintable(clients[k].name), qPrintable(clients[k].program));
        std::printf("  splash page's first frame:         median %.1f ms\n", median(f.splash));
        std::printf("  home tab's first frame, signed in: median %.1f ms\n", median(f.home));
    }
    for (std::size_t k = 0; k < clients.size(); ++k) {
        const Figures& f = figures[k];
        std::printf("%s: ratio, splash:                  %.2fx with the commands\n", qPrintable(clients[k].name),
                    median(f.splashRatio));
        std::printf("%s: ratio, splash without commands: %.2fx (goal <= 1.3x)\n", qPrintable(clients[k].name),
                    median(f.ownSplashRatio));
        std::printf("%s: ratio, home tab signed in:      %.2fx (goal <= 3x)\n", qPrintable(clients[k].name),
                    median(f.homeRatio));
    }
    for (const Figures& f : figures)
        if (f.splash.empty() || f.home.empty()) return 1;
    return 0;
}
