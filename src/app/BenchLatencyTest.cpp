/*
 * Waits for the tab frame, opens the nodes tab, presses its latency test until the server
 * controller reports it running, waits for it to end, then prints one frame mark; installing it
 * also installs the tab benchmark.
 */
#include "app/BenchLatencyTest.h"

#include "app/BenchTabs.h"

#include "base/Clock.h"
#include "base/Spawn.h"
#include "app/ClientRoot.h"
#include "data/RecordControllers.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/FrameMarks.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"
#include "shell/Startup.h"

#include <QPointer>
#include <chrono>
#include <cstdio>

namespace kivo {
namespace {

using std::chrono::milliseconds;

QCoro::Task<> runLatencyTest(const AppParts* parts, const ClientRoot* root) {
    // The frame's controllers start with its page; the nodes page's with its first view.
    MainFrameController* frame = nullptr;
    // Up to 300 tries 100 ms apart, about 30 s; without a frame the test ends silently.
    for (int i = 0; i < 300 && !(frame = parts->frame.frame()); ++i)
        co_await Clock::sleepFor(milliseconds(100));
    if (!frame) co_return;
    co_await frame->switchTab(1);
    QPointer<ServerController> servers = parts->controllers.server;
    // Pressed again until the page takes it: before its node groups are loaded it refuses.
    for (int i = 0; i < 600 && servers && !servers->latencyTestRunning(); ++i) {
        if (auto* nodes = root->currentNodesPage()) nodes->onPingAllPressed();
        co_await Clock::sleepFor(milliseconds(100));
    }
    // No time limit here: this waits as long as the test runs.
    while (servers && servers->latencyTestRunning())
        co_await Clock::sleepFor(milliseconds(100));
    std::printf("frame latency-tested %.1f\n", msSinceExec());
    std::fflush(stdout);
}

} // namespace

void installBenchLatencyTest(AppStartup& startup, const ClientRoot& root) {
    // Runs before the variable check, so the tab benchmark is installed either way and checks its
    // own variable.
    installBenchTabs(startup, root);
    if (!qEnvironmentVariableIsSet("KIVO_BENCH_LATENCY_TEST")) return;
    auto started = std::make_shared<bool>(false);
    QObject::connect(&startup.services().router, &Router::currentChanged, &startup,
                     [&startup, &root, started] {
        // The shared flag starts the test once, on the first change to "/fullapp".
        if (*started || startup.services().router.current() != QLatin1String("/fullapp")) return;
        *started = true;
        // With no parts yet, nothing is spawned, and the flag already set means no later try.
        if (const AppParts* parts = startup.parts())
            spawn(runLatencyTest(parts, &root), QStringLiteral("bench latency test"));
    });
}

} // namespace kivo
