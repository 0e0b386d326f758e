/*
 * Reads a YAML proxy profile from a file into a Profile, returning an error text at the first
 * problem or nullopt on success. The text is parsed and its merge keys are expanded in place under
 * a visit budget. Only then are the listening ports, general options, tun settings, proxies and
 * proxy groups read. Proxies and groups share one set of names that starts with DIRECT, REJECT and
 * GLOBAL, so any clash is refused. Group members are checked against that set only after every
 * group is read, and the result is moved into the output only on success, so a failed load leaves
 * it untouched.
 */
#include "CoreState.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <yaml-cpp/yaml.h>

namespace kivocore {
namespace {

// Maps the type word a profile writes to the type name stored on the entry; loadProfile refuses
// any type not listed here.
const std::map<std::string, std::string>& proxyTypes() {
    static const std::map<std::string, std::string> t = {
        {"ss", "Shadowsocks"},    {"ssr", "ShadowsocksR"},    {"vmess", "Vmess"}, {"vless", "Vless"},
        {"trojan", "Trojan"},     {"socks5", "Socks5"},       {"http", "Http"},   {"snell", "Snell"},
        {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"},   {"wireguard", "WireGuard"},
        {"direct", "Direct"},     {"reject", "Reject"},
    };
    return t;
}

// Same as proxyTypes, for the type word of a proxy group.
const std::map<std::string, std::string>& groupTypes() {
    static const std::map<std::string, std::string> t = {
        {"select", "Selector"},          {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"},
    };
    return t;
}

// Takes any scalar, quoted or not, so a plain number also reads as text; a missing node, null,
// list or mapping gives nullopt.
std::optional<std::string> text(const YAML::Node& n) {
    if (!n || !n.IsScalar()) return std::nullopt;
    return n.Scalar();
}

// An integer scalar, as a real core reads one: plain (or tagged !!int) decimal digits. A quoted
// "8388" is a text, and so is !!str 8388.
std::optional<int> integer(const YAML::Node& n) {
    if (!n || !n.IsScalar()) return std::nullopt;
    // "?" is the tag yaml-cpp gives a plain scalar with no explicit tag; a quoted scalar carries
    // another tag and is refused here.
    if (n.Tag() != "?" && n.Tag() != "tag:yaml.org,2002:int") return std::nullopt;
    static const std::regex digits("[-+]?[0-9]+");
    // Only an optional sign and digits pass, so "0x1F", "8.0" and "8_000" give nullopt.
    if (!std::regex_match(n.Scalar(), digits)) return std::nullopt;
    try {
        // Digits that overflow int, such as 99999999999, make the conversion throw, which gives
        // nullopt.
        return n.as<int>();
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

// Aliases share nodes, so resolving merges visits a shared part once for every alias of it; past
// this many visits the profile is refused.
constexpr std::size_t kMaxMergeVisits = 2'000'000;

bool isMergeKey(const YAML::Node& key) {
    // A quoted "<<" carries the "!" tag, so it stays an ordinary key rather than a merge.
    return key.IsScalar() && key.Scalar() == "<<" && key.Tag() != "!";
}

// Applies YAML merge keys in place ("<<: *base", "<<: [*a, *b]"): a mapping gets the entries of the
// merged mappings that it does not name itself; of a list, the first mapping that names a key
// gives it. The merged mappings are resolved first.
void resolveMerges(YAML::Node n, std::size_t& budget) {
    // The budget counts every node visit, with a shared aliased node counted once per visit, so a
    // small file of nested aliases cannot make the walk run without end; the throw reaches
    // loadProfile as its error text.
    if (budget == 0) throw std::runtime_error("the profile is too large once its aliases are expanded");
    --budget;
    if (n.IsSequence()) {
        for (auto e : n)
            resolveMerges(e, budget);
        return;
    }
    if (!n.IsMap()) return;
    std::vector<YAML::Node> merged;
    bool hasMerge = false;
    // Ordinary values are resolved here while merge sources are only collected, so the mapping's
    // own nested merges are done before anything is copied in.
    for (auto it = n.begin(); it != n.end(); ++it) {
        if (!isMergeKey(it->first)) {
            resolveMerges(it->second, budget);
            continue;
        }
        hasMerge = true;
        const YAML::Node v = it->second;
        if (v.IsMap()) {
            merged.push_back(v);
        } else if (v.IsSequence()) {
            for (const auto& m : v) {
                if (!m.IsMap()) throw std::runtime_error("a merge key lists something that is not a mapping");
                merged.push_back(m);
            }
        } else {
            throw std::runtime_error("a merge key names something that is not a mapping");
        }
    }
    if (!hasMerge) return;
    // Example: {a: 1, <<: [{a: 2, b: 3}, {b: 4, c: 5}]} ends as a 1, b 3, c 5. The mapping's own
    // keys win, then earlier list items, because a key that is present is never overwritten.
    n.remove("<<");
    for (auto& m : merged) {
        // Each source is resolved before its entries are copied, so merges inside a base are
        // already expanded; this visit counts against the budget again.
        resolveMerges(m, budget);
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!it->first.IsScalar()) continue;
            const std::string& key = it->first.Scalar();
            if (!n[key]) n[key] = it->second;
        }
    }
}

// Accepts whatever yaml-cpp converts to bool; anything else gives nullopt, so the caller keeps its
// default.
std::optional<bool> boolean(const YAML::Node& n) {
    if (!n || !n.IsScalar()) return std::nullopt;
    try {
        return n.as<bool>();
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

// Returns false, with a message naming the key, only for a present value that is not an integer
// from 0 to 65535. A missing or null key leaves the default in out, and 0 is accepted.
bool readPort(const YAML::Node& root, const char* key, int& out, std::string& error) {
    const auto n = root[key];
    if (!n || n.IsNull()) return true;
    const auto v = integer(n);
    if (!v || *v < 0 || *v > 65535) {
        error = std::string("invalid ") + key;
        return false;
    }
    out = *v;
    return true;
}

} // namespace

std::optional<std::string> loadProfile(const std::string& path, Profile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::stringstream buf;
    buf << in.rdbuf();

    YAML::Node root;
    try {
        root = YAML::Load(buf.str());
    } catch (const YAML::Exception& e) {
        return std::string("not YAML: ") + e.what();
    }
    try {
        std::size_t budget = kMaxMergeVisits;
        resolveMerges(root, budget);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    if (!root.IsMap()) return std::string("profile is not a mapping");

    Profile p;
    std::string error;
    // The ports are read in order and the first bad one stops the load; readPort has already put
    // its message in error.
    if (!readPort(root, "port", p.port, error) || !readPort(root, "socks-port", p.socksPort, error) ||
        !readPort(root, "mixed-port", p.mixedPort, error) ||
        !readPort(root, "redir-port", p.redirPort, error) ||
        !readPort(root, "tproxy-port", p.tproxyPort, error))
        return error;
    // Optional keys of the wrong kind are ignored and keep the Profile defaults, unlike the ports,
    // which fail the load.
    if (auto m = text(root["mode"])) p.mode = *m;
    if (auto v = boolean(root["allow-lan"])) p.allowLan = *v;
    if (auto v = text(root["bind-address"])) p.bindAddress = *v;
    if (auto v = text(root["log-level"])) p.logLevel = *v;
    if (auto v = boolean(root["ipv6"])) p.ipv6 = *v;
    if (const auto a = root["authentication"]; a && a.IsSequence())
        for (const auto& e : a)
            if (auto t = text(e)) p.authentication.push_back(*t);
    // The tun object is set only when a tun mapping is present. Its missing fields get these
    // defaults: off, the system stack, and auto-route and interface detection on.
    if (const auto t = root["tun"]; t && t.IsMap()) {
        p.tun = Json::object();
        p.tun["enable"] = boolean(t["enable"]).value_or(false);
        p.tun["stack"] = text(t["stack"]).value_or("system");
        p.tun["auto-route"] = boolean(t["auto-route"]).value_or(true);
        p.tun["auto-detect-interface"] = boolean(t["auto-detect-interface"]).value_or(true);
    }

    // Reserved names, so no proxy or group may take them.
    std::set<std::string> names = {"DIRECT", "REJECT", "GLOBAL"};
    const auto proxies = root["proxies"];
    if (proxies && !proxies.IsNull()) {
        if (!proxies.IsSequence()) return std::string("proxies is not a list");
        for (const auto& node : proxies) {
            if (!node.IsMap()) return std::string("a proxy is not a mapping");
            const auto name = text(node["name"]);
            const auto type = text(node["type"]);
            const auto server = text(node["server"]);
            const auto port = integer(node["port"]);
            // The name is checked first so that the later messages can quote it.
            if (!name || name->empty()) return std::string("a proxy has no name");
            if (!type || !proxyTypes().count(*type)) return "proxy " + *name + " has an unknown type";
            if (!server || server->empty()) return "proxy " + *name + " has no server";
            if (!port || *port < 1 || *port > 65535) return "proxy " + *name + " has no valid port";
            if (!names.insert(*name).second) return "duplicate name " + *name;
            p.entries.push_back({*name, proxyTypes().at(*type), false, {}, {}});
        }
    }

    const auto groups = root["proxy-groups"];
    if (groups && !groups.IsNull()) {
        if (!groups.IsSequence()) return std::string("proxy-groups is not a list");
        for (const auto& node : groups) {
            if (!node.IsMap()) return std::string("a proxy group is not a mapping");
            const auto name = text(node["name"]);
            const auto type = text(node["type"]);
            if (!name || name->empty()) return std::string("a proxy group has no name");
            if (!type || !groupTypes().count(*type)) return "group " + *name + " has an unknown type";
            if (!names.insert(*name).second) return "duplicate name " + *name;
            ProxyEntry g{*name, groupTypes().at(*type), true, {}, {}};
            const auto members = node["proxies"];
            if (!members || !members.IsSequence()) return "group " + *name + " has no proxies list";
            for (const auto& m : members) {
                const auto member = text(m);
                if (!member) return "group " + *name + " has a member that is not a name";
                g.members.push_back(*member);
            }
            // The first member is stored in now; an empty members list is allowed and leaves now
            // unset.
            if (!g.members.empty()) g.now = g.members.front();
            p.entries.push_back(std::move(g));
        }
        // Members may name groups defined further down, so they are checked once all names are known.
        for (const auto& e : p.entries)
            for (const auto& m : e.members)
                if (m == "GLOBAL" || !names.count(m)) return "group " + e.name + " lists unknown proxy " + m;
    }

    out = std::move(p);
    return std::nullopt;
}

} // namespace kivocore
