// The client's peak memory (VmHWM) signed in with 500 nodes in 50 groups, after its latency test
// of them, against the empty Qt Quick window of 400×800 (goal: within 1.5×). The client opens the
// nodes tab and presses its latency test itself once the tab frame is up (KIVO_BENCH_LATENCY_TEST);
// the peak is read `seconds` after the test has ended.
//
// The nodes are made here: the dev backend's data is the demo data with a server list of 500 nodes
// on addresses of the lab's node side (listening on 443, 5 to 300 ms away, every 25th refusing),
// and the user's own subscription profile (the dev backend's subscribe.profile_text) names the same
// nodes in 50 country groups of 10.
//
// Runs inside the latency lab, on Xvfb with Mesa's llvmpipe:
//   ./build/kivo-latencylab -- ./build/bench/client/bench_memory [seconds after the latency test]
// To look inside the client: --hold N keeps it running N s past the measurement (its pid is
// printed, for /proc/<pid>/smaps); --wrap "heaptrack -o /tmp/kivo" starts it under a tool (the peak
// printed is then the tool's process's, not the client's alone).
#include "ClientRig.h"
#include "base/Json.h"
#include "data/PreferenceKeys.h"
#include "engine/RegionTable.h"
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

constexpr int kNodes = 500;
constexpr int kGroups = 50;

struct Node {
    QString name;
    QString host;
};

// 50 country names of the region table, none inside another (a node joins the group whose name
// its own holds, the longest one).
QStringList countryNames() {
    QStringList names;
    for (const auto& pair : RegionTable::pairs()) {
        const QString& name = pair.second;
        const bool clash = std::any_of(names.begin(), names.end(), [&](const QString& other) {
            return other.contains(name) || name.contains(other);
        });
        if (!clash) names << name;
        if (names.size() == kGroups) break;
    }
    return names;
}

std::vector<Node> makeNodes(const QStringList& countries) {
    std::vector<Node> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back({QStringLiteral("%1 %2").arg(countries[i / (kNodes / kGroups)]).arg(i % 10 + 1, 2, 10, QLatin1Char('0')),
                         QStringLiteral("10.78.%1.%2").arg(10 + i / 200).arg(i % 200 + 1)});
    return nodes;
}

QByteArray profileText(const std::vector<Node>& nodes, const QStringList& countries) {
    QByteArray y = "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\nproxies:\n";
    for (const Node& n : nodes)
        y += "  - {name: \"" + n.name.toUtf8() + "\", type: ss, server: " + n.host.toUtf8() +
             ", port: 443, cipher: aes-256-gcm, password: bench, udp: true}\n";
    y += "proxy-groups:\n  - name: 节点选择\n    type: select\n    proxies:\n";
    for (const QString& c : countries)
        y += "      - 自动选择-国家-" + c.toUtf8() + "\n";
    for (int g = 0; g < kGroups; ++g) {
        y += "  - name: 自动选择-国家-" + countries[g].toUtf8() +
             "\n    type: url-test\n    url: http://www.gstatic.com/generate_204\n    interval: 300\n    proxies:\n";
        for (int i = g * (kNodes / kGroups); i < (g + 1) * (kNodes / kGroups); ++i)
            y += "      - \"" + nodes[std::size_t(i)].name.toUtf8() + "\"\n";
    }
    y += "rules:\n  - MATCH,节点选择\n";
    return y;
}

QString writeData(const QString& folder, const std::vector<Node>& nodes, const QByteArray& profile) {
    QFile in(QString::fromUtf8(KIVO_BENCH_SOURCE_DIR) + QStringLiteral("/devbackend/demo-data.json"));
    in.open(QIODevice::ReadOnly);
    Json data = Json::parse(in.readAll().toStdString());
    const Json model = data["servers"][0];
    Json servers = Json::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Json s = model;
        s["id"] = i + 1;
        s["sort"] = i + 1;
        s["name"] = nodes[i].name.toStdString();
        s["host"] = nodes[i].host.toStdString();
        s["tags"] = Json::array();
        servers.push_back(s);
    }
    data["servers"] = servers;
    data["users"][0]["subscribe"]["profile_text"] = profile.toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("bench-data.json"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(data.dump()));
    return path;
}

// How many nodes the client's stored latency map holds (the preference file, when it is plain).
int storedLatencies(const QString& dataFolder) {
    QFile f(QDir(dataFolder).filePath(QStringLiteral("preferences.json")));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const Json prefs = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (!prefs.is_object() || !prefs.contains(pref::SERVER_NAME_PING_MAP)) return -1;
    Json map = prefs[pref::SERVER_NAME_PING_MAP];
    if (map.is_string()) map = Json::parse(map.get<std::string>(), nullptr, false);
    return map.is_object() ? int(map.size()) : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!LatencyLab::inside()) {
        std::fprintf(stderr, "run inside the latency lab: kivo-latencylab -- %s\n", argv[0]);
        return 2;
    }
    const int settleSecs = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    int holdSecs = 0;
    QStringList wrapper;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--hold") == 0) holdSecs = std::max(0, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--wrap") == 0)
            wrapper = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    const QStringList countries = countryNames();
    const std::vector<Node> nodes = makeNodes(countries);
    for (int i = 0; i < kNodes; ++i) {
        const QString& host = nodes[std::size_t(i)].host;
        LatencyLab::setDelay(host, 5 + (i * 37) % 296);
        if (i % 25 != 24) LatencyLab::listen(host, 443);
    }
    QTemporaryDir dir;
    ClientRig rig(writeData(dir.path(), nodes, profileText(nodes, countries)));
    if (!rig.ok()) return 1;
    const QString member = rig.dataFolder(QStringLiteral("member"), true);
    const QString emptyData = rig.dataFolder(QStringLiteral("empty"), false);

    // The empty window's peak after 3 s of showing.
    const Run empty = rig.run(rig.emptyWindow(), {}, emptyData, QStringLiteral("none"), 3000);
    // The client from its start to `settleSecs` after its latency test has ended.
    qputenv("KIVO_BENCH_LATENCY_TEST", "1");
    QElapsedTimer sinceHome;
    qint64 peakAtSettle = 0;
    const QString program = wrapper.isEmpty() ? rig.client() : wrapper.first();
    const QStringList arguments = wrapper.isEmpty() ? QStringList() : wrapper.mid(1) << rig.client();
    Run client = rig.run(program, arguments, member, QStringLiteral("none"), 600000,
                         [&](qint64 pid, const Run& r) {
                             if (!r.frames.count(QStringLiteral("latency-tested"))) return false;
                             if (!sinceHome.isValid()) sinceHome.start();
                             if (sinceHome.elapsed() <= settleSecs * 1000) return false;
                             if (!peakAtSettle) {
                                 peakAtSettle = peakRssKb(pid);
                                 if (holdSecs)
                                     std::printf("holding the client, pid %lld, for %d s\n", pid, holdSecs);
                                 std::fflush(stdout);
                             }
                             return sinceHome.elapsed() > (settleSecs + holdSecs) * 1000;
                         });
    if (peakAtSettle) client.peakRssKb = peakAtSettle;
    const int measured = storedLatencies(member);
    std::printf("display: %s; %d processor cores\n", qPrintable(rig.displayNote()), QThread::idealThreadCount());
    std::printf("empty 400x800 window: peak RSS %.1f MB\n", double(empty.peakRssKb) / 1024.0);
    const auto mark = [&](const char* name) {
        return client.frames.count(QLatin1String(name)) ? client.frames.at(QLatin1String(name)) : 0.0;
    };
    std::printf("client: home tab's first frame at %.0f ms, the nodes tab's latency test ended at %.0f ms\n",
                mark("home"), mark("latency-tested"));
    std::printf("client signed in, %d nodes in %d groups, %d s after the latency test (%s): peak RSS %.1f MB\n",
                kNodes, kGroups, settleSecs,
                measured >= 0 ? qPrintable(QStringLiteral("%1 latencies stored").arg(measured)) : "latencies not read",
                double(client.peakRssKb) / 1024.0);
    if (empty.peakRssKb > 0)
        std::printf("ratio to the empty window: %.2fx (goal <= 1.5x)\n",
                    double(client.peakRssKb) / double(empty.peakRssKb));
    // A test that measured nothing means the nodes were not the ones made here: no figure then.
    if (measured <= 0) std::fprintf(stderr, "the latency test stored no latency\n");
    return empty.peakRssKb > 0 && client.peakRssKb > 0 && measured > 0 ? 0 : 1;
}
