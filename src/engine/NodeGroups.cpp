/*
 * Reads a YAML profile into region-keyed node groups in two passes. First, each proxy-groups entry
 * whose name holds both marker strings becomes an empty group, keyed by RegionTable::lookup of the
 * name with the country prefix removed. Then each proxy name is filed through groupForNodeName
 * into the group whose looked-up name it contains. parseProxyGroups only puts file reading in
 * front of this parse.
 */
#include "engine/NodeGroups.h"

#include "engine/RegionTable.h"

#include <QFile>
#include <yaml-cpp/yaml.h>

namespace kivo {
namespace {

// A missing key and a non-scalar value (a map or a sequence) both give an empty string, which the
// callers treat as "no name".
QString scalarText(const YAML::Node& node) {
    if (!node || !node.IsScalar()) return {};
    return QString::fromStdString(node.Scalar());
}

} // namespace

int groupForNodeName(const NodeGroupMap& groups, const QString& nodeName) {
    int best = -1;
    qsizetype bestLength = 0;
    for (int i = 0; i < int(groups.size()); ++i) {
        // lookup turns each group's region code back into the name that node names contain. Groups
        // whose lookup is empty are skipped.
        const QString name = RegionTable::lookup(groups[std::size_t(i)].first);
        // The `<=` against bestLength is what keeps a tie with the earlier group: an equal length
        // never replaces it.
        if (name.isEmpty() || name.size() <= bestLength || !nodeName.contains(name)) continue;
        best = i;
        bestLength = name.size();
    }
    return best;
}

NodeGroupMap parseProxyGroupsText(const std::string& text) {
    NodeGroupMap groups;
    if (text.empty()) return groups;
    const YAML::Node doc = YAML::Load(text);
    if (!doc.IsMap()) throw NodeGroupError("the profile is not a mapping");

    const QString autoSelect = QStringLiteral("自动选择-");
    const QString country = QStringLiteral("自动选择-国家");
    const QString prefix = QString::fromUtf16(kCountryGroupPrefix);
    if (const YAML::Node list = doc["proxy-groups"]; list && list.IsSequence()) {
        for (const auto& entry : list) {
            QString name = entry.IsMap() ? scalarText(entry["name"]) : QString();
            // An entry without both markers is not a country group and is skipped. An entry with
            // both markers whose stripped name is unknown aborts the whole parse.
            if (!name.contains(autoSelect) || !name.contains(country)) continue;
            name.remove(prefix);
            const QString key = RegionTable::lookup(name);
            if (key.isEmpty()) throw NodeGroupError("unknown country group: " + name.toStdString());
            const bool present =
                std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            // A repeated country group collapses into the first one, so the profile order of first
            // appearances is kept.
            if (!present) groups.emplace_back(key, QStringList{});
        }
    }
    // This pass runs only after every group exists. A proxy matching no group is dropped, and a
    // repeated name is filed once.
    if (const YAML::Node proxies = doc["proxies"]; proxies && proxies.IsSequence()) {
        for (const auto& entry : proxies) {
            const QString name = entry.IsMap() ? scalarText(entry["name"]) : QString();
            if (name.isEmpty()) continue;
            const int group = groupForNodeName(groups, name);
            if (group < 0) continue;
            QStringList& nodes = groups[std::size_t(group)].second;
            if (!nodes.contains(name)) nodes.append(name);
        }
    }
    return groups;
}

NodeGroupMap parseProxyGroups(const QString& path) {
    QFile file(path);
    // An open failure becomes a NodeGroupError that names the path.
    if (!file.open(QIODevice::ReadOnly))
        throw NodeGroupError("cannot read the profile " + path.toStdString());
    return parseProxyGroupsText(file.readAll().toStdString());
}

} // namespace kivo
