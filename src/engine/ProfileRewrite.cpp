#include "engine/ProfileRewrite.h"

#include "engine/RegionTable.h"
#include "engine/YamlWriter.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <yaml-cpp/yaml.h>

namespace kivo {
namespace {

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

using Entry = YamlWriter::Entry;

// Rough size of the written profile, counting aliased nodes every time they are used; stops as soon
// as it passes the limit.
void measure(const YAML::Node& n, size_t& total, size_t limit, int depth) {
    if (total > limit) return;
    total += static_cast<size_t>(depth) * 2 + 4;
    if (n.IsScalar()) {
        total += n.Scalar().size();
    } else if (n.IsSequence()) {
        for (auto it = n.begin(); it != n.end() && total <= limit; ++it)
            measure(*it, total, limit, depth + 1);
    } else if (n.IsMap()) {
        for (auto it = n.begin(); it != n.end() && total <= limit; ++it) {
            measure(it->first, total, limit, depth + 1);
            measure(it->second, total, limit, depth + 1);
        }
    }
}

const std::string* scalarText(const YAML::Node& n) {
    return n.IsScalar() ? &n.Scalar() : nullptr;
}

// The value under a text key of a map, found without the conversions of operator[].
std::optional<YAML::Node> findKey(const YAML::Node& map, std::string_view key) {
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->first.IsScalar() && it->first.Scalar() == key) return it->second;
    return std::nullopt;
}

std::vector<std::string> splitFields(const std::string& s) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        fields.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += fields[i];
    }
    return out;
}

// The translated "optimized_node" holds one of these in each language, so a clone made before a
// language switch is known too.
bool isOldClone(const std::string& name) {
    return contains(name, kOldCloneMarkerZh) || contains(name, kOldCloneMarkerEn);
}

struct ProxyView {
    const YAML::Node* node;
    std::string name;
    std::string server;
    bool oldClone = false;
};

struct GroupView {
    const YAML::Node* node;
    std::vector<Entry> source; // members as read (only when the group has a `proxies` list)
    std::vector<Entry> result;
    bool hasList = false;
};

struct Clone {
    const YAML::Node* proxy;
    std::string name;
    std::string server;
};

const std::string& entryName(const Entry& e) {
    static const std::string none;
    if (e.node) {
        const std::string* t = scalarText(*e.node);
        return t ? *t : none;
    }
    return e.text;
}

// The clones and the rewritten member lists of a profile, worked out on its parsed tree. The views
// point into the node lists held here, so a plan is moved, never copied.
struct NodePlan {
    std::vector<YAML::Node> proxyNodes;
    std::vector<YAML::Node> groupNodes;
    std::vector<YAML::Node> memberNodes;
    std::vector<ProxyView> proxies;
    std::vector<GroupView> groups;
    std::vector<Clone> clones; // front of the list first
    size_t insertedBytes = 0;  // the clone names added to the groups
    size_t inserted = 0;
    NodePlan() = default;
    NodePlan(NodePlan&&) = default;
    NodePlan(const NodePlan&) = delete;
};

// One region of OptimizedIpMap and the first node of each kind that matches it.
struct RegionSources {
    std::string code;
    std::string lowerCode;
    std::string country;
    std::string address;
    std::optional<size_t> normal;
    std::optional<size_t> streaming;
};

NodePlan planNodes(const YAML::Node& root, const QList<OptimizedIp>& ips, const QString& marker) {
    const std::optional<YAML::Node> proxiesNode = findKey(root, "proxies");
    if (!proxiesNode || !proxiesNode->IsSequence()) throw ProfileError("the profile has no proxies list");
    const std::optional<YAML::Node> groupsNode = findKey(root, "proxy-groups");
    if (groupsNode && !groupsNode->IsSequence() && !groupsNode->IsNull())
        throw ProfileError("proxy-groups is not a list");

    NodePlan plan;
    plan.proxyNodes.reserve(proxiesNode->size());
    for (auto it = proxiesNode->begin(); it != proxiesNode->end(); ++it)
        plan.proxyNodes.push_back(*it);
    plan.proxies.reserve(plan.proxyNodes.size());
    for (const auto& p : plan.proxyNodes) {
        ProxyView v{&p, {}, {}};
        if (p.IsMap()) {
            for (auto it = p.begin(); it != p.end(); ++it) {
                if (!it->first.IsScalar() || !it->second.IsScalar()) continue;
                const std::string& k = it->first.Scalar();
                if (k == "name")
                    v.name = it->second.Scalar();
                else if (k == "server")
                    v.server = it->second.Scalar();
            }
        }
        v.oldClone = isOldClone(v.name);
        plan.proxies.push_back(std::move(v));
    }

    if (groupsNode && groupsNode->IsSequence()) {
        plan.groupNodes.reserve(groupsNode->size());
        for (auto it = groupsNode->begin(); it != groupsNode->end(); ++it)
            plan.groupNodes.push_back(*it);
        size_t memberCount = 0;
        std::vector<YAML::Node> lists;
        lists.reserve(plan.groupNodes.size());
        for (const auto& g : plan.groupNodes) {
            const std::optional<YAML::Node> list = g.IsMap() ? findKey(g, "proxies") : std::nullopt;
            lists.push_back(list ? *list : YAML::Node());
            if (list && list->IsSequence()) memberCount += list->size();
        }
        plan.memberNodes.reserve(memberCount);
        for (size_t i = 0; i < plan.groupNodes.size(); ++i) {
            GroupView view{&plan.groupNodes[i], {}, {}, false};
            const YAML::Node& list = lists[i];
            if (list.IsDefined() && list.IsSequence()) {
                view.hasList = true;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    plan.memberNodes.push_back(*it);
                    view.source.push_back(Entry{&plan.memberNodes.back(), {}});
                }
                for (const auto& e : view.source)
                    if (!isOldClone(entryName(e))) view.result.push_back(e);
            }
            plan.groups.push_back(std::move(view));
        }
    }

    std::vector<RegionSources> regions;
    regions.reserve(size_t(ips.size()));
    for (const OptimizedIp& ip : ips) {
        if (ip.code.isEmpty()) continue;
        regions.push_back({ip.code.toStdString(),
                           ip.code.toLower().toStdString(),
                           RegionTable::nameForCode(ip.code).toStdString(),
                           ip.ip.toStdString(),
                           {},
                           {}});
    }

    // One walk over the proxies finds the first plain and the first streaming node of every region.
    size_t open = regions.size();
    for (size_t i = 0; i < plan.proxies.size() && open > 0; ++i) {
        const ProxyView& p = plan.proxies[i];
        if (p.oldClone || !p.node->IsMap() || contains(p.name, kRelayMarker)) continue;
        const bool streaming = contains(p.name, kStreamingMarker);
        for (RegionSources& r : regions) {
            std::optional<size_t>& source = streaming ? r.streaming : r.normal;
            if (source || !contains(p.server, r.lowerCode) || !contains(p.name, r.code)) continue;
            source = i;
            if (r.normal && r.streaming) --open;
        }
    }

    const std::string prefix = marker.toStdString() + "-";
    for (const RegionSources& r : regions) {
        if (!r.normal && !r.streaming) continue;
        const std::string normalName = r.normal ? prefix + r.country + "-" + r.code : std::string();
        const std::string streamingName =
            r.streaming ? prefix + r.country + "-" + r.code + kStreamingCloneSuffix : std::string();
        // Each clone goes to the front as its node is found, so the one found last stands first; the
        // groups take both clones before the node found last.
        const bool streamingLast = r.streaming && (!r.normal || *r.streaming > *r.normal);
        const std::string& sourceName = plan.proxies[streamingLast ? *r.streaming : *r.normal].name;
        std::vector<Clone> front;
        if (streamingLast) {
            front.push_back(Clone{plan.proxies[*r.streaming].node, streamingName, r.address});
            if (r.normal) front.push_back(Clone{plan.proxies[*r.normal].node, normalName, r.address});
        } else {
            front.push_back(Clone{plan.proxies[*r.normal].node, normalName, r.address});
            if (r.streaming)
                front.push_back(Clone{plan.proxies[*r.streaming].node, streamingName, r.address});
        }
        plan.clones.insert(plan.clones.begin(), front.begin(), front.end());

        for (GroupView& g : plan.groups) {
            size_t occurrence = 0;
            for (size_t i = 0; i < g.source.size(); ++i) {
                if (entryName(g.source[i]) != sourceName) continue;
                // Before the source node where it now stands in the rewritten list; the index of the
                // list as read only when it is not found there, and never past the end.
                size_t seen = 0;
                size_t at = std::min(i, g.result.size());
                for (size_t j = 0; j < g.result.size(); ++j) {
                    if (entryName(g.result[j]) == sourceName && seen++ == occurrence) {
                        at = j;
                        break;
                    }
                }
                if (!normalName.empty()) {
                    g.result.insert(g.result.begin() + long(at), Entry{nullptr, normalName});
                    plan.insertedBytes += normalName.size();
                    ++plan.inserted;
                }
                if (!streamingName.empty()) {
                    g.result.insert(g.result.begin() + long(at), Entry{nullptr, streamingName});
                    plan.insertedBytes += streamingName.size();
                    ++plan.inserted;
                }
                ++occurrence;
                if (!normalName.empty() && !streamingName.empty()) break;
            }
        }
    }
    return plan;
}

// The rules of a profile that uses rule providers, rewritten; nothing when the profile stays as it is.
// `kept` holds the rule nodes the entries point to.
struct RulePlan {
    std::vector<YAML::Node> kept;
    std::vector<Entry> result;
    size_t sourceBytes = 0;  // the rules as read
    bool sourceStar = false; // a rule as read holds a '*'
    RulePlan() = default;
    RulePlan(RulePlan&&) = default;
    RulePlan(const RulePlan&) = delete;
};

std::optional<RulePlan> planRules(const YAML::Node& root, const RuleSetPayloads& payloads) {
    if (!findKey(root, "rule-providers")) return std::nullopt;
    const std::optional<YAML::Node> rules = findKey(root, "rules");
    RulePlan plan;
    if (rules && rules->IsSequence()) {
        plan.kept.reserve(rules->size());
        for (auto it = rules->begin(); it != rules->end(); ++it)
            plan.kept.push_back(*it);
        plan.result.reserve(plan.kept.size());
        for (const auto& r : plan.kept) {
            if (!r.IsScalar()) return std::nullopt;
            const std::string& rule = r.Scalar();
            plan.sourceBytes += rule.size();
            plan.sourceStar = plan.sourceStar || contains(rule, "*");
            const std::vector<std::string> fields = splitFields(rule);
            if (fields.front() != "RULE-SET") {
                if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.empty(); }))
                    plan.result.push_back(Entry{&r, {}});
                continue;
            }
            if (fields.size() < 3) return std::nullopt;
            const auto payload = payloads.find(fields[1]);
            if (payload == payloads.end()) continue;
            for (const auto& entry : payload->second)
                plan.result.push_back(Entry{nullptr, payloadRule(entry, fields[2])});
        }
    } else if (rules && !rules->IsNull()) {
        return std::nullopt;
    }
    return plan;
}

// The profile with the clones of `nodes` and the rules of `rules`, each when given; every other key
// as it was, in its place.
void writeProfile(YamlWriter& w, std::string& out, const YAML::Node& root, const NodePlan* nodes,
                  const RulePlan* rules) {
    appendDocumentTag(out, root);
    bool wroteRules = false;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string* k = scalarText(it->first);
        if (nodes && k && *k == "proxies") {
            w.key(it->first, 0, true);
            const bool any =
                !nodes->clones.empty() || std::any_of(nodes->proxies.begin(), nodes->proxies.end(),
                                                      [](const auto& p) { return !p.oldClone; });
            if (!any) {
                out += ' ';
                if (hasExplicitTag(it->second)) appendTag(out, it->second.Tag());
                out += "[]\n";
                continue;
            }
            if (!w.tagLine(it->second, false)) out += '\n';
            for (const Clone& c : nodes->clones) {
                // The source node's map, with its own name and server.
                out += "  - ";
                bool first = !w.tagLine(*c.proxy, true);
                for (auto f = c.proxy->begin(); f != c.proxy->end(); ++f) {
                    const std::string* fk = scalarText(f->first);
                    w.key(f->first, 4, !first);
                    first = false;
                    if (fk && (*fk == "name" || *fk == "server")) {
                        out += ' ';
                        w.text(*fk == "name" ? c.name : c.server);
                        out += '\n';
                    } else {
                        w.value(f->second, 4, false);
                    }
                }
            }
            for (const ProxyView& p : nodes->proxies)
                if (!p.oldClone) w.item(*p.node, 2, true);
            w.check();
        } else if (nodes && k && *k == "proxy-groups" && it->second.IsSequence() && it->second.size() > 0) {
            w.key(it->first, 0, true);
            if (!w.tagLine(it->second, false)) out += '\n';
            for (const GroupView& g : nodes->groups) {
                if (!g.hasList) {
                    w.item(*g.node, 2, true);
                    continue;
                }
                out += "  - ";
                bool first = !w.tagLine(*g.node, true);
                for (auto f = g.node->begin(); f != g.node->end(); ++f) {
                    const std::string* fk = scalarText(f->first);
                    if (fk && *fk == "proxies") {
                        w.list(f->first, f->second, g.result, 4, !first);
                    } else {
                        w.key(f->first, 4, !first);
                        w.value(f->second, 4, false);
                    }
                    first = false;
                }
            }
        } else if (rules && k && *k == "rules") {
            w.list(it->first, it->second, rules->result, 0, true);
            wroteRules = true;
        } else {
            w.key(it->first, 0, true);
            w.value(it->second, 0, false);
        }
    }
    if (rules && !wroteRules) {
        out += "rules:";
        out += rules->result.empty() ? " []\n" : "\n";
        for (const auto& e : rules->result)
            w.item(e, 2);
    }
}

// Whether the text of the clones step, read again by the rules step, would have stayed clear of every
// size check on the way: `out` is the one-pass result. Only near the size limit can the two differ.
bool wellWithinLimit(const std::string& out, const YAML::Node& root, const NodePlan& nodes,
                     const RulePlan& rules, size_t limit) {
    // The first text differs from the result in its rules and in quotes (at most one byte more for
    // each byte of a quoted text).
    if (3 * out.size() + 2 * rules.sourceBytes + 8 * rules.kept.size() > limit) return false;
    // Its reading measures it only when it holds a '*'.
    if (out.find('*') == std::string::npos && !rules.sourceStar) return true;
    size_t total = 0;
    measure(root, total, limit, 0);
    for (const Clone& c : nodes.clones) {
        measure(*c.proxy, total, limit, 2);
        total += c.name.size() + c.server.size();
    }
    total += nodes.insertedBytes + 12 * nodes.inserted;
    return total <= limit;
}

std::size_t gSizeLimit = kMaxProfileBytes;

} // namespace

std::size_t profileSizeLimit() {
    return gSizeLimit;
}

void setProfileSizeLimitForTests(std::size_t bytes) {
    gSizeLimit = bytes ? bytes : kMaxProfileBytes;
}

YAML::Node parseProfile(const std::string& text, size_t limit) {
    if (text.empty()) throw ProfileError("the profile is empty");
    if (text.size() > limit) throw ProfileError("the profile is larger than its size limit");
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw ProfileError(std::string("the profile is not YAML: ") + e.what());
    }
    if (!root.IsMap()) throw ProfileError("the profile is not a mapping");
    // Only a text with an alias can grow when written out.
    if (text.find('*') != std::string::npos) {
        size_t total = 0;
        measure(root, total, limit, 0);
        if (total > limit) throw ProfileError("the profile's aliases expand it past its size limit");
    }
    return root;
}

QString profileTextProblem(const std::string& text, size_t limit) {
    try {
        parseProfile(text, limit);
        return {};
    } catch (const ProfileError& e) {
        return QString::fromUtf8(e.what());
    }
}

std::string emitProfile(const YAML::Node& root, size_t limit) {
    return writeYamlMapping(root, limit);
}

std::string withOptimizedNodes(const std::string& text, const QList<OptimizedIp>& ips,
                               const QString& marker) {
    const YAML::Node root = parseProfile(text);
    const NodePlan nodes = planNodes(root, ips, marker);
    std::string out;
    out.reserve(text.size() + text.size() / 4 + nodes.clones.size() * 256);
    YamlWriter w(out, kMaxProfileBytes);
    writeProfile(w, out, root, &nodes, nullptr);
    return out;
}

std::string payloadRule(const std::string& entry, const std::string& policy) {
    std::vector<std::string> fields = splitFields(entry);
    const std::string& first = fields.front();
    // "10.0.0.0/8", "1.2.3.0/24": an address block without its rule type.
    if (first.size() >= 2 && std::isdigit(static_cast<unsigned char>(first[0])) &&
        (std::isdigit(static_cast<unsigned char>(first[1])) || first[1] == '.'))
        fields.insert(fields.begin(), "IP-CIDR");
    if (contains(entry, "no-resolve"))
        fields.insert(fields.end() - 1, policy);
    else
        fields.push_back(policy);
    return joinFields(fields);
}

std::string inlineRuleSets(const std::string& text, const RuleSetPayloads& payloads) {
    try {
        const YAML::Node root = parseProfile(text);
        const std::optional<RulePlan> rules = planRules(root, payloads);
        if (!rules) return {};
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        YamlWriter w(out, kMaxProfileBytes);
        writeProfile(w, out, root, nullptr, &*rules);
        return out;
    } catch (const ProfileError&) {
        return {};
    } catch (const YAML::Exception&) {
        return {};
    }
}

std::string rewriteProfile(const std::string& text, const QList<OptimizedIp>& ips, const QString& marker,
                           const RuleSetPayloads& payloads) {
    if (ips.isEmpty()) return inlineRuleSets(text, payloads);
    // The two steps one after the other: the slow way, for profiles near the size limit.
    auto inTwoSteps = [&] {
        std::string once;
        try {
            once = withOptimizedNodes(text, ips, marker);
        } catch (const ProfileError&) {
            return inlineRuleSets(text, payloads);
        } catch (const YAML::Exception&) {
            return inlineRuleSets(text, payloads);
        }
        std::string twice = inlineRuleSets(once, payloads);
        return twice.empty() ? once : twice;
    };
    YAML::Node root;
    try {
        root = parseProfile(text);
    } catch (const ProfileError&) {
        return {}; // neither step can read it
    }
    try {
        std::optional<NodePlan> nodes;
        try {
            nodes.emplace(planNodes(root, ips, marker));
        } catch (const ProfileError&) {
        }
        const std::optional<RulePlan> rules = planRules(root, payloads);
        if (!nodes && !rules) return {};
        std::string out;
        out.reserve(text.size() + text.size() / 4 + (nodes ? nodes->clones.size() * 256 : 0));
        if (!nodes || !rules) {
            // One of the two steps: written as that step alone writes it.
            YamlWriter w(out, kMaxProfileBytes);
            writeProfile(w, out, root, nodes ? &*nodes : nullptr, rules ? &*rules : nullptr);
            return out;
        }
        YamlWriter w(out, std::numeric_limits<size_t>::max(), true);
        writeProfile(w, out, root, &*nodes, &*rules);
        if (wellWithinLimit(out, root, *nodes, *rules, kMaxProfileBytes)) return out;
    } catch (const ProfileError&) {
    } catch (const YAML::Exception&) {
    }
    return inTwoSteps();
}

} // namespace kivo
