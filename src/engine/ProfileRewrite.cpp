#include "engine/ProfileRewrite.h"

#include "engine/RegionTable.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <yaml-cpp/yaml.h>

namespace kivo {
namespace {

const std::string kNonSpecific = "!"; // a quoted scalar
const std::string kPlain = "?";

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// Bytes that must not appear in a plain scalar: C0 controls, DEL, and the UTF-8 of NEL, the C1
// controls, the line and paragraph separators and the byte-order mark.
bool hasUnprintable(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
            static_cast<unsigned char>(s[i + 2]) == 0xBF)
            return true;
    }
    return false;
}

// Whether the text reads back as the same text when written plain in block context.
bool safePlain(std::string_view s) {
    if (s.empty() || s.size() > 1000) return false;
    const char first = s.front();
    if (std::string_view("[]{},#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
    if ((first == '-' || first == '?' || first == ':') && (s.size() == 1 || s[1] == ' ' || s[1] == '\t'))
        return false;
    if (s.starts_with("---") || s.starts_with("...")) return false;
    if (first == ' ' || first == '\t' || s.back() == ' ' || s.back() == '\t' || s.back() == ':') return false;
    if (contains(s, ": ") || contains(s, ":\t") || contains(s, " #") || contains(s, "\t#")) return false;
    return !hasUnprintable(s);
}

// Whether a plain text could read as something other than a string (null, boolean, number, date)
// under the YAML 1.1 or 1.2 rules: such strings are written quoted.
bool mayReadAsNonString(std::string_view s) {
    if (s.empty()) return true;
    const char first = s.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || first == '~')
        return true;
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::vector<std::string_view> words = {"null", "true", "false", "yes", "no", "on",
                                                        "off",  "y",    "n",     "=",   "<<"};
    return std::find(words.begin(), words.end(), lower) != words.end();
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char* hex = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                // A C1 control (U+0080 to U+009F); a lone 0xC2 before another byte stays as it is.
                static const char* hex = "0123456789ABCDEF";
                const auto d = static_cast<unsigned char>(s[++i]);
                out += "\\x";
                out += hex[d >> 4];
                out += hex[d & 15];
            } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                        static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
                out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\L" : "\\P";
                i += 2;
            } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
                       static_cast<unsigned char>(s[i + 2]) == 0xBF) {
                out += "\\uFEFF";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void appendQuoted(std::string& out, std::string_view s) {
    if (hasUnprintable(s)) return appendDoubleQuoted(out, s);
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

void appendTag(std::string& out, const std::string& tag) {
    static const std::string core = "tag:yaml.org,2002:";
    // "!!" needs a suffix; the bare core prefix is written verbatim.
    if (tag.starts_with(core) && tag.size() > core.size()) {
        out += "!!";
        out += tag.substr(core.size());
    } else if (tag.starts_with("!")) {
        out += tag;
    } else {
        out += "!<";
        out += tag;
        out += '>';
    }
    out += ' ';
}

// An entry of a rewritten list: a node of the source, or a text of ours.
struct Entry {
    const YAML::Node* node = nullptr;
    std::string text;
};

constexpr size_t kMaxImplicitKeyBytes = 1024;

class Writer {
public:
    Writer(std::string& out, size_t limit)
        : out_(out)
        , limit_(limit) {}

    void indent(int n) { out_.append(static_cast<size_t>(n), ' '); }

    void scalar(const YAML::Node& n) {
        if (n.IsNull()) {
            out_ += "null";
            return;
        }
        if (!n.IsScalar()) throw ProfileError("a key is not a scalar");
        const std::string& tag = n.Tag();
        const std::string& value = n.Scalar();
        if (tag == kPlain) {
            if (safePlain(value))
                out_ += value;
            else
                appendDoubleQuoted(out_, value);
        } else if (tag == kNonSpecific || tag.empty()) {
            appendQuoted(out_, value);
        } else {
            appendTag(out_, tag);
            if (safePlain(value))
                out_ += value;
            else
                appendQuoted(out_, value);
        }
    }

    // A text of ours that must read back as a string.
    void text(const std::string& s) {
        if (safePlain(s) && !mayReadAsNonString(s))
            out_ += s;
        else
            appendQuoted(out_, s);
    }

    void key(const YAML::Node& k, int ind, bool indentFirst) {
        if (indentFirst) indent(ind);
        const size_t start = out_.size();
        scalar(k);
        // A key longer than 1024 bytes reads back only in the explicit form: "? key", then ":" below.
        if (out_.size() - start > kMaxImplicitKeyBytes) {
            out_.insert(start, "? ");
            out_ += '\n';
            indent(ind);
        }
        out_ += ':';
    }
    void key(const std::string& k, int ind, bool indentFirst) {
        if (indentFirst) indent(ind);
        text(k);
        out_ += ':';
    }

    // What follows "key:" or "- ".
    void value(const YAML::Node& v, int ind, bool afterDash) {
        if (v.IsMap() && v.size() > 0) {
            if (afterDash) {
                map(v, ind + 2, false);
            } else {
                out_ += '\n';
                map(v, ind + 2, true);
            }
        } else if (v.IsSequence() && v.size() > 0) {
            if (afterDash) {
                seq(v, ind + 2, false);
            } else {
                out_ += '\n';
                seq(v, ind + 2, true);
            }
        } else {
            if (!afterDash) out_ += ' ';
            if (v.IsMap())
                out_ += "{}";
            else if (v.IsSequence())
                out_ += "[]";
            else
                scalar(v);
            out_ += '\n';
        }
        check();
    }

    void map(const YAML::Node& m, int ind, bool indentFirst) {
        bool first = true;
        for (auto it = m.begin(); it != m.end(); ++it) {
            key(it->first, ind, indentFirst || !first);
            value(it->second, ind, false);
            first = false;
        }
    }

    void seq(const YAML::Node& s, int ind, bool indentFirst) {
        bool first = true;
        for (auto it = s.begin(); it != s.end(); ++it) {
            item(*it, ind, indentFirst || !first);
            first = false;
        }
    }

    void item(const YAML::Node& v, int ind, bool indentFirst) {
        if (indentFirst) indent(ind);
        out_ += "- ";
        value(v, ind, true);
    }

    void item(const Entry& e, int ind) {
        if (e.node) return item(*e.node, ind, true);
        indent(ind);
        out_ += "- ";
        text(e.text);
        out_ += '\n';
    }

    // "key:" and a list of entries on the lines below ("key: []" when empty).
    void list(const YAML::Node& k, const std::vector<Entry>& entries, int ind, bool indentFirst) {
        key(k, ind, indentFirst);
        if (entries.empty()) {
            out_ += " []\n";
            return;
        }
        out_ += '\n';
        for (const auto& e : entries)
            item(e, ind + 2);
        check();
    }

    void check() const {
        if (out_.size() > limit_) throw ProfileError("the profile would grow past its size limit");
    }

private:
    std::string& out_;
    size_t limit_;
};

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
    if (!root.IsMap()) throw ProfileError("the profile is not a mapping");
    std::string out;
    if (root.size() == 0) return "{}\n";
    Writer w(out, limit);
    w.map(root, 0, true);
    return out;
}

std::string withOptimizedNodes(const std::string& text, const QList<OptimizedIp>& ips,
                               const QString& marker) {
    const YAML::Node root = parseProfile(text);
    const std::optional<YAML::Node> proxiesNode = findKey(root, "proxies");
    if (!proxiesNode || !proxiesNode->IsSequence()) throw ProfileError("the profile has no proxies list");
    const std::optional<YAML::Node> groupsNode = findKey(root, "proxy-groups");
    if (groupsNode && !groupsNode->IsSequence() && !groupsNode->IsNull())
        throw ProfileError("proxy-groups is not a list");

    // Every node is kept alive here; views point into this list.
    std::vector<YAML::Node> proxyNodes;
    proxyNodes.reserve(proxiesNode->size());
    for (auto it = proxiesNode->begin(); it != proxiesNode->end(); ++it)
        proxyNodes.push_back(*it);
    std::vector<ProxyView> proxies;
    proxies.reserve(proxyNodes.size());
    for (const auto& p : proxyNodes) {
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
        proxies.push_back(std::move(v));
    }

    std::vector<YAML::Node> groupNodes;
    std::vector<YAML::Node> memberNodes;
    std::vector<GroupView> groups;
    if (groupsNode && groupsNode->IsSequence()) {
        groupNodes.reserve(groupsNode->size());
        for (auto it = groupsNode->begin(); it != groupsNode->end(); ++it)
            groupNodes.push_back(*it);
        size_t memberCount = 0;
        std::vector<YAML::Node> lists;
        lists.reserve(groupNodes.size());
        for (const auto& g : groupNodes) {
            const std::optional<YAML::Node> list = g.IsMap() ? findKey(g, "proxies") : std::nullopt;
            lists.push_back(list ? *list : YAML::Node());
            if (list && list->IsSequence()) memberCount += list->size();
        }
        memberNodes.reserve(memberCount);
        for (size_t i = 0; i < groupNodes.size(); ++i) {
            GroupView view{&groupNodes[i], {}, {}, false};
            const YAML::Node& list = lists[i];
            if (list.IsDefined() && list.IsSequence()) {
                view.hasList = true;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    memberNodes.push_back(*it);
                    view.source.push_back(Entry{&memberNodes.back(), {}});
                }
                for (const auto& e : view.source)
                    if (!isOldClone(entryName(e))) view.result.push_back(e);
            }
            groups.push_back(std::move(view));
        }
    }

    std::vector<Clone> clones; // front of the list first
    for (const OptimizedIp& ip : ips) {
        const std::string code = ip.code.toStdString();
        const std::string lowerCode = ip.code.toLower().toStdString();
        const std::string country = RegionTable::nameForCode(ip.code).toStdString();
        const std::string address = ip.ip.toStdString();
        if (code.empty()) continue;
        bool normalDone = false;
        bool streamingDone = false;
        std::string normalName;
        std::string streamingName;
        const std::string* sourceName = nullptr;
        for (const ProxyView& p : proxies) {
            if (normalDone && streamingDone) break;
            if (p.oldClone || !p.node->IsMap()) continue;
            if (!contains(p.server, lowerCode) || !contains(p.name, code) || contains(p.name, kRelayMarker))
                continue;
            if (contains(p.name, kStreamingMarker)) {
                if (!streamingDone) {
                    sourceName = &p.name;
                    streamingName = marker.toStdString() + "-" + country + "-" + code + kStreamingCloneSuffix;
                    clones.insert(clones.begin(), Clone{p.node, streamingName, address});
                }
                streamingDone = true;
            } else {
                if (!normalDone) {
                    sourceName = &p.name;
                    normalName = marker.toStdString() + "-" + country + "-" + code;
                    clones.insert(clones.begin(), Clone{p.node, normalName, address});
                }
                normalDone = true;
            }
        }
        if (!sourceName) continue;
        for (GroupView& g : groups) {
            size_t occurrence = 0;
            for (size_t i = 0; i < g.source.size(); ++i) {
                if (entryName(g.source[i]) != *sourceName) continue;
                // Before the source node where it now stands in the rewritten list; the index of the
                // list as read only when it is not found there, and never past the end.
                size_t seen = 0;
                size_t at = std::min(i, g.result.size());
                for (size_t j = 0; j < g.result.size(); ++j) {
                    if (entryName(g.result[j]) == *sourceName && seen++ == occurrence) {
                        at = j;
                        break;
                    }
                }
                if (!normalName.empty())
                    g.result.insert(g.result.begin() + long(at), Entry{nullptr, normalName});
                if (!streamingName.empty())
                    g.result.insert(g.result.begin() + long(at), Entry{nullptr, streamingName});
                ++occurrence;
                if (!normalName.empty() && !streamingName.empty()) break;
            }
        }
    }

    std::string out;
    out.reserve(text.size() + text.size() / 4 + clones.size() * 256);
    Writer w(out, kMaxProfileBytes);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string* k = scalarText(it->first);
        if (k && *k == "proxies") {
            w.key(it->first, 0, true);
            const bool any = !clones.empty() || std::any_of(proxies.begin(), proxies.end(),
                                                            [](const auto& p) { return !p.oldClone; });
            if (!any) {
                out += " []\n";
                continue;
            }
            out += '\n';
            for (const Clone& c : clones) {
                // The source node's map, with its own name and server.
                out += "  - ";
                bool first = true;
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
            for (const ProxyView& p : proxies)
                if (!p.oldClone) w.item(*p.node, 2, true);
            w.check();
        } else if (k && *k == "proxy-groups" && it->second.IsSequence() && it->second.size() > 0) {
            w.key(it->first, 0, true);
            out += '\n';
            for (const GroupView& g : groups) {
                if (!g.hasList) {
                    w.item(*g.node, 2, true);
                    continue;
                }
                out += "  - ";
                bool first = true;
                for (auto f = g.node->begin(); f != g.node->end(); ++f) {
                    const std::string* fk = scalarText(f->first);
                    if (fk && *fk == "proxies") {
                        w.list(f->first, g.result, 4, !first);
                    } else {
                        w.key(f->first, 4, !first);
                        w.value(f->second, 4, false);
                    }
                    first = false;
                }
            }
        } else {
            w.key(it->first, 0, true);
            w.value(it->second, 0, false);
        }
    }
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
        if (!findKey(root, "rule-providers")) return {};
        const std::optional<YAML::Node> rules = findKey(root, "rules");

        std::vector<YAML::Node> ruleNodes;
        std::vector<Entry> result;
        if (rules && rules->IsSequence()) {
            ruleNodes.reserve(rules->size());
            for (auto it = rules->begin(); it != rules->end(); ++it)
                ruleNodes.push_back(*it);
            result.reserve(ruleNodes.size());
            for (const auto& r : ruleNodes) {
                if (!r.IsScalar()) return {};
                const std::vector<std::string> fields = splitFields(r.Scalar());
                if (fields.front() != "RULE-SET") {
                    if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.empty(); }))
                        result.push_back(Entry{&r, {}});
                    continue;
                }
                if (fields.size() < 3) return {};
                const auto payload = payloads.find(fields[1]);
                if (payload == payloads.end()) continue;
                for (const auto& entry : payload->second)
                    result.push_back(Entry{nullptr, payloadRule(entry, fields[2])});
            }
        } else if (rules && !rules->IsNull()) {
            return {};
        }

        std::string out;
        out.reserve(text.size() + text.size() / 8);
        Writer w(out, kMaxProfileBytes);
        bool wroteRules = false;
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string* k = scalarText(it->first);
            if (k && *k == "rules") {
                w.list(it->first, result, 0, true);
                wroteRules = true;
            } else {
                w.key(it->first, 0, true);
                w.value(it->second, 0, false);
            }
        }
        if (!wroteRules) {
            out += "rules:";
            out += result.empty() ? " []\n" : "\n";
            for (const auto& e : result)
                w.item(e, 2);
        }
        return out;
    } catch (const ProfileError&) {
        return {};
    } catch (const YAML::Exception&) {
        return {};
    }
}

} // namespace kivo
