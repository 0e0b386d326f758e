#include "CoreState.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivocore {

// Closing the descriptor frees the port, so erasing a listener from the map makes its port
// bindable again.
Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Listener> Listener::bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR, set above, lets a port just freed by a closed listener be bound again at once.
    // On a failed bind or listen the socket is closed before returning null, so nothing is left
    // open.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Listener>(fd);
}

Core& Core::get() {
    // Never destroyed: the REST thread may still run while the process ends.
    static Core* core = new Core;
    return *core;
}

// std::set nodes never move, so the returned pointer stays valid while the entry exists. Equal
// texts share one entry, so repeating the same answer does not grow the set.
const char* Core::keep(std::string text) {
    return kept_.insert(std::move(text)).first->c_str();
}

void Core::record(const std::string& fn, Json args) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    // Subprocess tests read the calls from a file, one JSON line each.
    static const char* logPath = std::getenv("KIVO_CORE_CALL_LOG");
    // The variable is read once, at the first call, and an empty value turns the file log off. The
    // file is opened and closed on each call, so each line is on disk before the next call.
    if (logPath && *logPath) {
        if (FILE* f = std::fopen(logPath, "a")) {
            const std::string line = dumpJson(Json{{"fn", fn}, {"args", args}}) + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    // A long demo run keeps only the recent calls.
    if (calls.size() >= 20000) calls.erase(calls.begin(), calls.begin() + 10000);
    // With the trim above the in-memory log never passes 20,000 entries: at 20,000 the oldest
    // 10,000 go, leaving 10,001 after this push.
    calls.push_back({fn, std::move(args), us.count()});
}

std::optional<Script> Core::scriptFor(const std::string& fn) const {
    auto it = scripts.find(fn);
    if (it == scripts.end()) return std::nullopt;
    return it->second;
}

int Core::delayFor(const std::string& fn) const {
    auto it = delaysMs.find(fn);
    return it == delaysMs.end() ? 0 : it->second;
}

// Returns early only when the key already has this port and, for a nonzero port, a live listener.
// Otherwise the old socket closes and the wanted port is zeroed first, so a failed bind leaves
// boundPort at 0 rather than the stale port. Example: 7890 taken elsewhere gives false and
// boundPort("port") is 0.
bool Core::rebind(const std::string& key, int port) {
    if (boundPort(key) == port && (port == 0 || listeners.count(key))) return true;
    listeners.erase(key);
    wantedPorts[key] = 0;
    if (port == 0) return true;
    auto l = Listener::bind(port);
    if (!l) return false;
    listeners[key] = std::move(l);
    wantedPorts[key] = port;
    return true;
}

int Core::boundPort(const std::string& key) const {
    auto it = wantedPorts.find(key);
    return it == wantedPorts.end() ? 0 : it->second;
}

void Core::applyProfile(Profile p, const std::string& path, bool keepListeners) {
    if (!keepListeners) {
        // Listeners of the old profile go first, so a profile may reuse its own ports.
        listeners.clear();
        wantedPorts.clear();
        rebind("port", p.port);
        rebind("socks-port", p.socksPort);
        rebind("mixed-port", p.mixedPort);
    }
    // A profile without a mode resets it to "rule". A profile without a tun section keeps the
    // current tun, including changes made through changeConfigField.
    mode = p.mode.value_or("rule");
    if (!p.tun.is_null()) tun = p.tun;
    configPath = path;
    profile = std::move(p);
    loaded = true;
}

Json Core::generalConfig() const {
    Json j = Json::object();
    j["port"] = boundPort("port");
    j["socks-port"] = boundPort("socks-port");
    j["redir-port"] = profile.redirPort;
    j["tproxy-port"] = profile.tproxyPort;
    j["mixed-port"] = boundPort("mixed-port");
    j["authentication"] = profile.authentication;
    j["allow-lan"] = profile.allowLan;
    j["bind-address"] = profile.bindAddress;
    j["mode"] = mode;
    j["log-level"] = profile.logLevel;
    j["ipv6"] = profile.ipv6;
    j["tun"] = tun;
    return j;
}

// GLOBAL lists DIRECT, REJECT, then every entry in profile order. Its "now" falls back to the
// first member, DIRECT, when globalNow is empty or names nothing in the current profile.
Json Core::proxiesJson() const {
    Json all = Json::object();
    all["DIRECT"] = Json{{"name", "DIRECT"}, {"type", "Direct"}};
    all["REJECT"] = Json{{"name", "REJECT"}, {"type", "Reject"}};
    std::vector<std::string> globalMembers = {"DIRECT", "REJECT"};
    for (const auto& e : profile.entries) {
        Json item{{"name", e.name}, {"type", e.type}};
        if (e.group) {
            item["all"] = e.members;
            item["now"] = e.now;
        }
        all[e.name] = std::move(item);
        globalMembers.push_back(e.name);
    }
    const bool known =
        std::find(globalMembers.begin(), globalMembers.end(), globalNow) != globalMembers.end();
    Json global{{"name", "GLOBAL"},
                {"type", "Selector"},
                {"all", globalMembers},
                {"now", known ? globalNow : globalMembers.front()}};
    all["GLOBAL"] = std::move(global);
    return Json{{"proxies", std::move(all)}};
}

// True when no tun change is pending or when its delay has passed.
bool Core::tunComplete() const {
    return !tunPending || Clock::now() >= tunCompleteAt;
}

// Two lowercase digits per byte, high nibble first: "ab" plus its NUL gives "616200".
std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& hex) {
    // An odd length is refused whole. Each following pair is read as one base-16 byte.
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const auto v = std::strtol(hex.substr(i, 2).c_str(), nullptr, 16);
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::string dumpJson(const Json& j) {
    // Compact output without escaping non-ASCII. Invalid UTF-8 is replaced with U+FFFD instead of
    // throwing.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace kivocore
