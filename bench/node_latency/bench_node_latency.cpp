// Two measures of the latency tests, inside the latency lab:
//  1. the error of tcpConnectTime against the lab's one-way delay at 10, 50 and 200 ms;
//  2. the longest stall of the UI thread while a latency test of 1,000 nodes runs, with the node
//     models attached as the nodes tab has them (goal: never over 16 ms).
// Run: ./build/kivo-latencylab -- ./build/bench/node_latency/bench_node_latency [nodes]
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "engine/LatencyProbe.h"
#include "engine/NodeModels.h"
#include "engine/NodeService.h"
#include "support/LatencyLab.h"
#include "../common/StallMeter.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace kivo;
using kivo::test::LatencyLab;

namespace {

using BenchApplication = kivo::bench::EventTimingApplication<QCoreApplication>;
using kivo::bench::StallMeter;

// Connects 30 times to one listening address at each lab delay and keeps each read minus that
// delay, so a 50 ms delay read as 52 ms counts as an error of 2.
QCoro::Task<> latencyError() {
    std::printf("latency error (tcpConnectTime minus the one-way delay), 30 reads each\n");
    std::printf("%10s %8s %8s %8s %8s\n", "delay ms", "min", "median", "max", "mean");
    const QString host = QStringLiteral("10.78.250.1");
    LatencyLab::listen(host, 443);
    for (int delay : {10, 50, 200}) {
        // The same host is reused for all three delays; only its delay changes between the
        // batches.
        LatencyLab::setDelay(host, delay);
        std::vector<int> errors;
        for (int i = 0; i < 30; ++i)
            errors.push_back(co_await tcpConnectTime(host, 443) - delay);
        // After sorting, front() is the minimum, back() the maximum and index size/2 the median
        // (index 15 of the 30 reads).
        std::sort(errors.begin(), errors.end());
        double mean = 0;
        for (int e : errors)
            mean += e;
        mean /= double(errors.size());
        std::printf("%10d %8d %8d %8d %8.2f\n", delay, errors.front(), errors[errors.size() / 2],
                    errors.back(), mean);
    }
}

QCoro::Task<> uiStall(int nodeCount) {
    // What the machine itself does to a waiting event loop, for comparison.
    StallMeter idle;
    // A baseline with nothing running, so the test's stalls can be judged against the machine's
    // own noise.
    idle.start();
    co_await QCoro::sleepFor(std::chrono::seconds(5));
    // stop() sorts the gaps; longestMs() and percentileMs() read them sorted and are only called
    // after it.
    idle.stop();
    std::printf("idle event loop for 5 s: longest stall %.2f ms, 99th percentile %.2f ms\n", idle.longestMs(),
                idle.percentileMs(99));

    AppController app;
    ServerController servers;
    NodeService service({&app, &servers, {}, {}, {}});
    // Groups of 50 nodes at 5 to 300 ms one-way; every 200th node's link is down (each of its
    // tries waits for the probe's time-out), every 25th node refuses.
    NodeGroupMap groups;
    QHash<QString, ServerInfo> nodes;
    const QStringList regions{"HK", "JP", "US", "SG", "DE", "GB", "FR", "KR", "TW", "CA",
                              "AU", "NL", "IN", "ID", "TH", "VN", "MY", "PH", "BR", "TR"};
    for (int i = 0; i < nodeCount; ++i) {
        // Up to 200 hosts per third octet: node 250 gets 10.78.11.51.
        const QString host = QStringLiteral("10.78.%1.%2").arg(10 + i / 200).arg(i % 200 + 1);
        // The region cycles every 50 nodes through the 20 entries, and the four-digit index keeps
        // names unique.
        const QString name =
            QStringLiteral("%1 %2").arg(regions[(i / 50) % regions.size()]).arg(i, 4, 10, QLatin1Char('0'));
        // Nodes 199, 399, 599 and so on have their link down, so every probe to them waits for its
        // time-out.
        if (i % 200 == 199) {
            LatencyLab::setDown(host, true);
        } else {
            // Delays spread from 5 to 300 ms: node 3 gets 5 + 111 = 116 ms.
            LatencyLab::setDelay(host, 5 + (i * 37) % 296);
            // Nodes 24, 49, 74 and so on get a delay but no listener, so they refuse.
            if (i % 25 != 24) LatencyLab::listen(host, 443);
        }
        ServerInfo s;
        s.name = name;
        s.host = host;
        s.port = 443;
        nodes.insert(name, s);
        // The key is the region plus a round number i / 1000, so node 1050 lands in "JP1"; 1000
        // nodes give 20 groups of 50.
        const QString group = regions[(i / 50) % regions.size()] + QString::number(i / (50 * regions.size()));
        // A linear search keeps the groups in the order they first appear.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
        if (it == groups.end()) it = groups.insert(groups.end(), {group, {}});
        it->second << name;
    }
    servers.setNodes(nodes);
    servers.setGroups(groups);
    NodeGroupModel groupModel;
    groupModel.setServers(&servers);
    groupModel.setApp(&app);
    // One model per group, held until the end so that all of them react to the test's updates, as
    // the nodes tab's panels would.
    std::vector<std::unique_ptr<GroupNodeModel>> nodeModels;
    for (const auto& [key, list] : groups) {
        auto model = std::make_unique<GroupNodeModel>();
        model->setServers(&servers);
        model->setApp(&app);
        model->setGroup(key);
        nodeModels.push_back(std::move(model));
    }

    QElapsedTimer run;
    // StallMeter calls this only for gaps over 8 ms; it prints only when BENCH_TRACE is set.
    StallMeter meter([&](double ms) {
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("  stall %.1f ms at %.2f s, group %s, progress %d\n", ms,
                        double(run.elapsed()) / 1000.0, qPrintable(servers.testingGroup()),
                        servers.testProgress());
    });
    run.start();
    meter.start();
    // Only events handled while this flag is set count toward longestEventCpu, so it brackets the
    // test alone.
    BenchApplication::self()->measuring = true;
    co_await service.pingAllGroups();
    BenchApplication::self()->measuring = false;
    meter.stop();
    std::printf("latency test of %d nodes in %zu groups: %.1f s\n", nodeCount, groups.size(),
                double(run.elapsed()) / 1000.0);
    std::printf("UI thread during the test: longest stall %.2f ms, 99th percentile %.2f ms (goal: never over "
                "16 ms)\n",
                meter.longestMs(), meter.percentileMs(99));
    std::printf("UI thread's processor time for one event, longest: %.2f ms\n",
                double(BenchApplication::self()->longestEventCpu) / 1000.0);
    // Counts the nodes whose stored ping is not the failure value, so down and refusing nodes are
    // left out.
    int measured = 0;
    for (const auto& [name, ms] : servers.nodePings().asKeyValueRange())
        measured += ms != kPingFailedMs;
    std::printf("%d of %d nodes answered\n", measured, nodeCount);
}

} // namespace

int main(int argc, char** argv) {
    BenchApplication app(argc, argv);
    if (!LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", argv[0]);
        return 2;
    }
    // Fewer than 50 nodes is raised to 50, and an unreadable argument also becomes 50 because
    // toInt() returns 0.
    const int nodes = argc > 1 ? std::max(50, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    QTemporaryDir data;
    // The preference store is pointed at a temporary file before getPreferenceStore() is first
    // awaited.
    resetPreferenceStoreForTests(data.filePath(QStringLiteral("preferences.json")));
    int status = 0;
    // Any exception from the three steps sets status 1; exit is called either way, which makes
    // app.exec() return that status.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await getPreferenceStore();
            co_await latencyError();
            co_await uiStall(nodes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            status = 1;
        }
        QCoreApplication::exit(status);
    };
    auto task = run();
    return app.exec();
}
