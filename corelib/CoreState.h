#pragma once

// The stand-in proxy core's state: the loaded profile, its listeners, the REST controller and the
// test controls. Exports run on the host's UI thread, the REST controller on its own thread, so
// everything below is guarded by one mutex.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kivocore {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct ProxyEntry {
    std::string name;
    std::string type; // the core's display type ("Shadowsocks", "Selector", ...)
    bool group = false;
    std::vector<std::string> members; // groups only, in profile order
    std::string now;                  // groups only
};

// A profile as the core understands it; errors are reported as text.
struct Profile {
    std::vector<ProxyEntry> entries; // proxies first, then groups, both in profile order
    std::optional<std::string> mode;
    int port = 0, socksPort = 0, mixedPort = 0, redirPort = 0, tproxyPort = 0;
    bool allowLan = false;
    std::string bindAddress = "*";
    std::string logLevel = "info";
    bool ipv6 = false;
    Json authentication = Json::array();
    Json tun; // null when the profile has no tun section
};

// Parses and checks a profile file; returns an error text on failure.
std::optional<std::string> loadProfile(const std::string& path, Profile& out);

// One recorded call: the export's name and its arguments (texts as the bytes up to and including
// their NUL, in hex; numbers as numbers).
struct CallRecord {
    std::string fn;
    Json args = Json::array();
    int64_t atUs = 0; // steady clock, microseconds
};

// A scripted answer for one export or REST route.
struct Script {
    std::optional<int64_t> result;
    std::optional<std::string> bytes; // raw result text (may be malformed on purpose)
    std::optional<int> status;        // REST only
    std::optional<std::string> body;  // REST only
};

class Listener {
public:
    explicit Listener(int fd)
        : fd_(fd) {}
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // A listening socket on 127.0.0.1:port, or none when the port cannot be bound.
    static std::unique_ptr<Listener> bind(int port);

private:
    int fd_;
};

class Core {
public:
    static Core& get();

    std::mutex mutex;

    // State (guarded by mutex).
    std::string homeDir;
    std::string configPath;
    Profile profile;
    bool loaded = false;
    std::string mode = "rule";
    std::map<std::string, int> wantedPorts;                     // "port", "socks-port", "mixed-port"
    std::map<std::string, std::unique_ptr<Listener>> listeners; // same keys
    Json tun =
        Json{{"enable", false}, {"stack", "system"}, {"auto-route", true}, {"auto-detect-interface", true}};
    Clock::time_point tunCompleteAt{};
    bool tunPending = false;
    std::string globalNow; // the global group's selection

    // Test controls.
    std::vector<CallRecord> calls;
    std::map<std::string, Script> scripts;
    std::map<std::string, int> delaysMs;
    int tunDelayMs = 200;
    bool tunNeverUp = false;

    // REST controller.
    int restPort = 0;
    std::unique_ptr<httplib::Server> rest;
    std::thread restThread;

    // Texts handed out stay valid for the life of the process.
    const char* keep(std::string text);

    void record(const std::string& fn, Json args);
    std::optional<Script> scriptFor(const std::string& fn) const;
    int delayFor(const std::string& fn) const;

    // Applies a parsed profile: mode, tun, proxies, and its ports (rebinding) unless
    // `keepListeners`: an upload without force leaves the listeners as they are, as a real core
    // re-creates them only on a forced one.
    void applyProfile(Profile p, const std::string& path, bool keepListeners = false);
    // Binds (or frees) one of the three listeners; false when the port cannot be bound.
    bool rebind(const std::string& key, int port);
    int boundPort(const std::string& key) const;

    Json generalConfig() const;
    Json proxiesJson() const;
    bool tunComplete() const;

    // Starts the REST controller on 127.0.0.1:port; false when the port cannot be bound.
    bool startRest(int port);
    void stopRestLocked(std::unique_lock<std::mutex>& lock);

    // Test control commands; returns the answer object.
    Json control(const Json& command, std::unique_lock<std::mutex>& lock);
    void resetLocked(std::unique_lock<std::mutex>& lock);

private:
    std::set<std::string> kept_;
};

std::string toHex(const std::string& bytes);
std::optional<std::string> fromHex(const std::string& hex);
std::string dumpJson(const Json& j);

} // namespace kivocore
