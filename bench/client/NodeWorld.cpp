/*
 * Builds the node set the memory benchmark hands to the client. It picks kGroups country names
 * that do not contain one another and derives node names and lab addresses from them. It then
 * gives each address a delay and, for most, a listener, and writes the dev backend's data with the
 * matching server list and subscription profile. storedLatencies then reads back how many of these
 * nodes the client stored a latency for.
 */
#include "NodeWorld.h"

#include "base/Json.h"
#include "data/PreferenceKeys.h"
#include "engine/RegionTable.h"
#include "support/LatencyLab.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace kivo::bench {
using kivo::test::LatencyLab;

namespace {

constexpr int kNodes = NodeWorld::kNodes;
constexpr int kGroups = NodeWorld::kGroups;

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
        // Clashes are checked in both directions. With "Guinea" already taken, "Equatorial Guinea"
        // would be skipped, so a node's name contains exactly one group name.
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
    // The select group lists every country's url-test group, and each url-test group lists its own
    // slice of 10 nodes, the same slice makeNodes named it from.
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
        // The first demo server is the template for each node: ids and sort order run from 1, the
        // name and host come from the node, and tags are emptied.
        Json s = model;
        s["id"] = i + 1;
        s["sort"] = i + 1;
        s["name"] = nodes[i].name.toStdString();
        s["host"] = nodes[i].host.toStdString();
        s["tags"] = Json::array();
        servers.push_back(s);
    }
    data["servers"] = servers;
    // The profile goes to the first demo user's subscription.
    data["users"][0]["subscribe"]["profile_text"] = profile.toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("bench-data.json"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(data.dump()));
    return path;
}

} // namespace

QString NodeWorld::make(const QString& folder) {
    const QStringList countries = countryNames();
    const std::vector<Node> nodes = makeNodes(countries);
    for (int i = 0; i < kNodes; ++i) {
        const QString& host = nodes[std::size_t(i)].host;
        // Delays run from 5 to 300 ms: i = 0 gives 5 and i = 10 gives 5 + 370 % 296 = 79.
        LatencyLab::setDelay(host, 5 + (i * 37) % 296);
        // Nodes 24, 49 and so on up to 499, 20 in all, get no listener, so their connections are
        // refused.
        if (i % 25 != 24) LatencyLab::listen(host, 443);
    }
    return writeData(folder, nodes, profileText(nodes, countries));
}

int NodeWorld::storedLatencies(const QString& dataFolder) {
    QFile f(QDir(dataFolder).filePath(QStringLiteral("preferences.json")));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Parsing without exceptions turns bad JSON into a value that is not an object, which gives
    // -1.
    const Json prefs = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (!prefs.is_object() || !prefs.contains(pref::SERVER_NAME_PING_MAP.name())) return -1;
    Json map = prefs[pref::SERVER_NAME_PING_MAP.name()];
    // The map may be stored as a string holding JSON, which is parsed a second time.
    if (map.is_string()) map = Json::parse(map.get<std::string>(), nullptr, false);
    return map.is_object() ? int(map.size()) : -1;
}

} // namespace kivo::bench
