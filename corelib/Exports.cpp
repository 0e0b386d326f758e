// The thirteen functions the client calls, plus one control function for tests (kivotest_control).
// A build may leave one export out (KIVO_CORE_OMIT_<name>) to show that the client resolves each
// export only when it first calls it.

#include "CoreState.h"

#include <cstdlib>
#include <cstring>
#include <httplib.h>
#include <sys/stat.h>

// extern "C" keeps the names unmangled so the client can look each export up by its plain name.
// Default visibility keeps them exported even in a build that hides symbols by default.
#define KIVO_CORE_API extern "C" __attribute__((visibility("default")))

using namespace kivocore;

namespace {

Json textArg(const char* p) {
    // A null pointer is logged as JSON null, so the log tells it apart from an empty text, which
    // is logged as "00".
    if (!p) return nullptr;
    return toHex(std::string(p, std::strlen(p) + 1)); // the bytes with their NUL
}

// Runs the JSON array in KIVO_CORE_CONTROL once per process, in order, under the mutex, before the
// first export or control call does anything. This lets a subprocess test script the core without
// calling kivotest_control. Text that is unset, empty, unparsable or not an array is ignored.
void applyEnvOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* env = std::getenv("KIVO_CORE_CONTROL");
        if (!env || !*env) return;
        auto& c = Core::get();
        std::unique_lock lock(c.mutex);
        const Json commands = Json::parse(env, nullptr, false);
        if (!commands.is_array()) return;
        for (const auto& cmd : commands)
            c.control(cmd, lock);
    });
}

// Records the call, then waits its scripted delay outside the lock.
std::unique_lock<std::mutex> enter(const char* fn, Json args) {
    // Environment commands are applied before this call is recorded, so a "reset" or "clearLog"
    // among them cannot erase the first call.
    applyEnvOnce();
    auto& c = Core::get();
    std::unique_lock lock(c.mutex);
    // The call is logged with its entry time, before any delay. The lock returned below is held
    // until the export returns, so each export body runs under the mutex.
    c.record(fn, std::move(args));
    if (const int ms = c.delayFor(fn); ms > 0) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        lock.lock();
    }
    return lock;
}

std::optional<int64_t> scriptedResult(const char* fn) {
    // Only a script with a result overrides a numeric export. A script holding only bytes or a
    // status leaves the normal behaviour.
    if (auto s = Core::get().scriptFor(fn); s && s->result) return s->result;
    return std::nullopt;
}

const char* scriptedText(const char* fn, const std::string& normal) {
    auto& c = Core::get();
    // Both paths go through keep, so the returned pointer outlives this call. Scripted bytes are
    // returned exactly as given, malformed or not.
    if (auto s = c.scriptFor(fn); s && s->bytes) return c.keep(*s->bytes);
    return c.keep(normal);
}

bool isDir(const char* p) {
    struct stat st {};
    return p && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool equalsIgnoreCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

int changeFields(Core& c, const Json& change) {
    // Returns 1 when the change is refused: not an object, empty, an unknown key, a wrong type, or
    // a port outside 0 to 65535 such as {"port":70000}. Returns 2 when a port could not be bound,
    // and 0 otherwise.
    if (!change.is_object() || change.empty()) return 1;
    // Every key is checked before anything changes, so a refused change leaves the core as it was.
    for (const auto& [key, value] : change.items()) {
        if (key == "mode") {
            if (!value.is_string()) return 1;
            const auto m = value.get<std::string>();
            if (!equalsIgnoreCase(m, "rule") && !equalsIgnoreCase(m, "global") &&
                !equalsIgnoreCase(m, "direct"))
                return 1;
        } else if (key == "port" || key == "socks-port" || key == "mixed-port") {
            if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 65535)
                return 1;
        } else if (key == "tun") {
            if (!value.is_object()) return 1;
            for (const auto& [k, v] : value.items()) {
                // Inside tun, "stack" must be a string and the three flags booleans. Any other key
                // refuses the whole change.
                if (k == "stack"                                                           ? !v.is_string()
                    : (k == "enable" || k == "auto-route" || k == "auto-detect-interface") ? !v.is_boolean()
                                                                                           : true)
                    return 1;
            }
        } else if (key == "allow-lan" || key == "ipv6") {
            if (!value.is_boolean()) return 1;
        } else if (key == "log-level") {
            if (!value.is_string()) return 1;
        } else {
            return 1;
        }
    }
    int result = 0;
    for (const auto& [key, value] : change.items()) {
        if (key == "mode") {
            // The mode is checked case-insensitively but stored as sent, so "GLOBAL" shows up in
            // upper case in generalConfig.
            c.mode = value.get<std::string>();
        } else if (key == "port" || key == "socks-port" || key == "mixed-port") {
            // A failed bind does not stop the loop, and the keys before and after it are still
            // applied. Example: {"port":7890,"mode":"global"} with 7890 taken sets the mode,
            // reports port 0 and returns 2.
            if (!c.rebind(key, value.get<int>())) result = 2;
        } else if (key == "tun") {
            for (const auto& [k, v] : value.items())
                c.tun[k] = v;
            // Each tun change restarts the pending window. isTunEnable and isChangeConfigComplete
            // report not done until tunDelayMs, 200 by default, has passed.
            c.tunPending = true;
            c.tunCompleteAt = Clock::now() + std::chrono::milliseconds(c.tunDelayMs);
        } else if (key == "allow-lan") {
            c.profile.allowLan = value.get<bool>();
        } else if (key == "ipv6") {
            c.profile.ipv6 = value.get<bool>();
        } else if (key == "log-level") {
            c.profile.logLevel = value.get<std::string>();
        }
    }
    return result;
}

} // namespace

namespace kivocore {

bool Core::startRest(int port) {
    // Asking for the port already served keeps the running server. The handlers below run on the
    // server's thread, so each one takes the mutex itself.
    if (rest && restPort == port) return true;
    if (port <= 0 || port > 65535) return false;
    auto server = std::make_unique<httplib::Server>();
    httplib::Server* s = server.get();

    s->Put("/configs", [this](const httplib::Request& req, httplib::Response& res) {
        std::string query;
        // httplib keeps the parameters in a multimap, so the logged query lists them in key order,
        // e.g. "force=true".
        for (const auto& [k, v] : req.params)
            query += (query.empty() ? "" : "&") + k + "=" + v;
        std::unique_lock lock(mutex);
        record("PUT /configs", Json::array({query, req.body}));
        if (const int ms = delayFor("PUT /configs"); ms > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            lock.lock();
        }
        // A scripted status replaces the rest of the handler, including the body check and the
        // profile load. Its body is optional.
        if (auto sc = scriptFor("PUT /configs"); sc && sc->status) {
            res.status = *sc->status;
            if (sc->body) res.set_content(*sc->body, "application/json");
            return;
        }
        // An unparsable body or a missing string "path" gives 400 "Body invalid". A profile error
        // gives 400 with the loader's text. Success gives 204 with no body.
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
            res.status = 400;
            res.set_content(dumpJson(Json{{"message", "Body invalid"}}), "application/json");
            return;
        }
        Profile p;
        const auto path = body["path"].get<std::string>();
        if (auto error = loadProfile(path, p)) {
            res.status = 400;
            res.set_content(dumpJson(Json{{"message", *error}}), "application/json");
            return;
        }
        // Only a forced upload re-creates the listeners from the profile's ports.
        applyProfile(std::move(p), path, req.get_param_value("force") != "true");
        res.status = 204;
    });
    s->Get("/configs", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_content(dumpJson(generalConfig()), "application/json");
    });
    s->Get("/proxies", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_content(dumpJson(proxiesJson()), "application/json");
    });

    // Plain SO_REUSEADDR: the library's default also shares the port with other listeners, and the
    // controller's port must be ours alone.
    s->set_socket_options([](socket_t sock) {
        const int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    // The bind comes before anything is stored, so a failed bind leaves rest null and restPort
    // unchanged.
    if (!s->bind_to_port("127.0.0.1", port)) return false;
    rest = std::move(server);
    restPort = port;
    // The thread holds only the raw pointer. The unique_ptr in rest keeps the server alive until
    // stopRestLocked has joined this thread. The loop below waits up to about two seconds.
    restThread = std::thread([s] { s->listen_after_bind(); });
    // stop() only reaches a server that is already running, so it must be running before anyone
    // can ask to stop it.
    for (int i = 0; i < 2000 && !s->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void Core::stopRestLocked(std::unique_lock<std::mutex>& lock) {
    if (!rest) return;
    // The server and thread are moved out while the lock is held, so other callers see rest null
    // and restPort 0 during the unlocked shutdown.
    auto server = std::move(rest);
    auto thread = std::move(restThread);
    restPort = 0;
    // Handlers take the mutex, so it is let go while the server winds down.
    lock.unlock();
    server->stop();
    if (thread.joinable()) thread.join();
    lock.lock();
}

// The REST server stops first, releasing the lock while it winds down, and then every field
// returns to its initial value. kept_ is left alone, so texts already handed out stay valid.
void Core::resetLocked(std::unique_lock<std::mutex>& lock) {
    stopRestLocked(lock);
    listeners.clear();
    wantedPorts.clear();
    profile = Profile{};
    loaded = false;
    homeDir.clear();
    configPath.clear();
    mode = "rule";
    tun = Json{{"enable", false}, {"stack", "system"}, {"auto-route", true}, {"auto-detect-interface", true}};
    tunPending = false;
    globalNow.clear();
    calls.clear();
    scripts.clear();
    delaysMs.clear();
    tunDelayMs = 200;
    tunNeverUp = false;
}

Json Core::control(const Json& command, std::unique_lock<std::mutex>& lock) {
    if (!command.is_object() || !command.contains("op") || !command["op"].is_string())
        return Json{{"ok", false}, {"error", "no op"}};
    // Every op answers {"ok":true} unless it returns its own answer. A field of the wrong type
    // makes nlohmann throw, and kivotest_control turns that into an error answer.
    const auto op = command["op"].get<std::string>();
    const auto fn = command.value("fn", std::string());
    if (op == "reset") {
        resetLocked(lock);
    } else if (op == "clearLog") {
        calls.clear();
    } else if (op == "log") {
        Json list = Json::array();
        for (const auto& c : calls)
            list.push_back(Json{{"fn", c.fn}, {"args", c.args}, {"atUs", c.atUs}});
        return Json{{"ok", true}, {"calls", list}};
    } else if (op == "script") {
        if (fn.empty()) return Json{{"ok", false}, {"error", "no fn"}};
        if (command.value("clear", false)) {
            scripts.erase(fn);
        } else {
            Script s;
            if (command.contains("result")) s.result = command["result"].get<int64_t>();
            if (command.contains("text")) s.bytes = command["text"].get<std::string>();
            // "hex" is read after "text", so it wins when both are given. Odd-length hex leaves
            // bytes empty, and the export then answers normally.
            if (command.contains("hex")) s.bytes = fromHex(command["hex"].get<std::string>());
            if (command.contains("status")) s.status = command["status"].get<int>();
            if (command.contains("body")) s.body = command["body"].get<std::string>();
            // Example: {"op":"script","fn":"setHomeDir","result":5} makes setHomeDir return 5
            // without touching homeDir. The fn may also be the route name "PUT /configs".
            scripts[fn] = s;
        }
    } else if (op == "delay") {
        // Keys are export names or "PUT /configs". A value of 0 turns the delay off.
        delaysMs[fn] = command.value("ms", 0);
    } else if (op == "tun") {
        tunDelayMs = command.value("delayMs", tunDelayMs);
        tunNeverUp = command.value("neverUp", tunNeverUp);
        // The delay is read when a tun change starts, so these settings only affect later changes.
        // neverComplete sets a 24-hour window.
        if (command.value("neverComplete", false)) tunDelayMs = 24 * 3600 * 1000;
    } else if (op == "state") {
        Json selected = Json::object();
        for (const auto& e : profile.entries)
            if (e.group) selected[e.name] = e.now;
        return Json{{"ok", true},
                    {"homeDir", homeDir},
                    {"configPath", configPath},
                    {"loaded", loaded},
                    {"rest", restPort},
                    {"listening", Json{{"port", boundPort("port")},
                                       {"socks-port", boundPort("socks-port")},
                                       {"mixed-port", boundPort("mixed-port")}}},
                    {"selected", selected},
                    {"global", globalNow}};
    } else {
        return Json{{"ok", false}, {"error", "unknown op " + op}};
    }
    return Json{{"ok", true}};
}

} // namespace kivocore

#ifndef KIVO_CORE_OMIT_initNativeApiBridge
KIVO_CORE_API void initNativeApiBridge(void* data) {
    // Only whether the pointer was null is recorded.
    auto lock = enter("initNativeApiBridge", Json::array({data ? Json("set") : Json(nullptr)}));
}
#endif

#ifndef KIVO_CORE_OMIT_setHomeDir
KIVO_CORE_API int64_t setHomeDir(const char* dir) {
    auto lock = enter("setHomeDir", Json::array({textArg(dir)}));
    if (auto r = scriptedResult("setHomeDir")) return *r;
    // Null or a path that is not an existing directory gives 1 and leaves homeDir unchanged.
    // clashInit below behaves the same way.
    if (!isDir(dir)) return 1;
    Core::get().homeDir = dir;
    return 0;
}
#endif

#ifndef KIVO_CORE_OMIT_clashInit
KIVO_CORE_API int64_t clashInit(const char* dir) {
    auto lock = enter("clashInit", Json::array({textArg(dir)}));
    if (auto r = scriptedResult("clashInit")) return *r;
    if (!isDir(dir)) return 1;
    Core::get().homeDir = dir;
    return 0;
}
#endif

#ifndef KIVO_CORE_OMIT_setConfig
KIVO_CORE_API int64_t setConfig(const char* path) {
    auto lock = enter("setConfig", Json::array({textArg(path)}));
    if (auto r = scriptedResult("setConfig")) return *r;
    if (!path) return 1;
    Core::get().configPath = path;
    return 0;
}
#endif

#ifndef KIVO_CORE_OMIT_setExtController
KIVO_CORE_API int64_t setExtController(int64_t port) {
    auto lock = enter("setExtController", Json::array({port}));
    if (auto r = scriptedResult("setExtController")) return *r;
    auto& c = Core::get();
    // Moving to another port: the old server goes first.
    if (c.rest && c.restPort != port) c.stopRestLocked(lock);
    return c.startRest(static_cast<int>(port)) ? 0 : 1;
}
#endif

#ifndef KIVO_CORE_OMIT_parseOptions
KIVO_CORE_API uint8_t parseOptions() {
    auto lock = enter("parseOptions", Json::array());
    if (auto r = scriptedResult("parseOptions")) return static_cast<uint8_t>(*r);
    auto& c = Core::get();
    Profile p;
    // Returns 1 after applying the profile at configPath, rebinding its ports. Returns 0 when no
    // path is set or the profile fails to load. A scripted result is cut to 8 bits.
    if (c.configPath.empty() || loadProfile(c.configPath, p)) return 0;
    c.applyProfile(std::move(p), c.configPath);
    return 1;
}
#endif

#ifndef KIVO_CORE_OMIT_getConfigs
KIVO_CORE_API const char* getConfigs() {
    auto lock = enter("getConfigs", Json::array());
    // The scripted text, when present, is returned instead of the live settings. getProxies does
    // the same for the proxy list.
    return scriptedText("getConfigs", dumpJson(Core::get().generalConfig()));
}
#endif

#ifndef KIVO_CORE_OMIT_getProxies
KIVO_CORE_API const char* getProxies() {
    auto lock = enter("getProxies", Json::array());
    return scriptedText("getProxies", dumpJson(Core::get().proxiesJson()));
}
#endif

#ifndef KIVO_CORE_OMIT_changeConfigField
KIVO_CORE_API int32_t changeConfigField(const char* json) {
    auto lock = enter("changeConfigField", Json::array({textArg(json)}));
    if (auto r = scriptedResult("changeConfigField")) return static_cast<int32_t>(*r);
    if (!json) return 1;
    const Json change = Json::parse(json, nullptr, false);
    // Unparsable JSON is refused with 1, like a refused change.
    if (change.is_discarded()) return 1;
    return changeFields(Core::get(), change);
}
#endif

#ifndef KIVO_CORE_OMIT_changeProxy
KIVO_CORE_API int32_t changeProxy(const char* group, const char* proxy) {
    auto lock = enter("changeProxy", Json::array({textArg(group), textArg(proxy)}));
    if (auto r = scriptedResult("changeProxy")) return static_cast<int32_t>(*r);
    if (!group || !proxy) return 1;
    auto& c = Core::get();
    const std::string g(group), p(proxy);
    // GLOBAL accepts DIRECT, REJECT or any entry name, groups included. Other groups accept only
    // their own members. Codes: 1 null argument, unknown group or not a group; 2 not a Selector; 3
    // member not found.
    if (g == "GLOBAL") {
        bool known = p == "DIRECT" || p == "REJECT";
        for (const auto& e : c.profile.entries)
            known = known || e.name == p;
        if (!known) return 3;
        c.globalNow = p;
        return 0;
    }
    for (auto& e : c.profile.entries) {
        if (e.name != g) continue;
        if (!e.group) return 1;
        if (e.type != "Selector") return 2;
        for (const auto& m : e.members) {
            if (m == p) {
                e.now = p;
                return 0;
            }
        }
        return 3;
    }
    return 1;
}
#endif

#ifndef KIVO_CORE_OMIT_isConfigValid
KIVO_CORE_API int64_t isConfigValid(const char* path) {
    auto lock = enter("isConfigValid", Json::array({textArg(path)}));
    if (auto r = scriptedResult("isConfigValid")) return *r;
    if (!path) return 1;
    // The check reads only the file: the core's state is free for other callers meanwhile.
    lock.unlock();
    Profile p;
    // Returns 1 when loadProfile reports an error and 0 when the file is valid. This is the
    // reverse of parseOptions' success value.
    return loadProfile(path, p) ? 1 : 0;
}
#endif

#ifndef KIVO_CORE_OMIT_isTunEnable
KIVO_CORE_API int32_t isTunEnable() {
    auto lock = enter("isTunEnable", Json::array());
    if (auto r = scriptedResult("isTunEnable")) return static_cast<int32_t>(*r);
    const auto& c = Core::get();
    const bool on = c.tun.value("enable", false);
    // Returns 1 only when tun is enabled, its pending window has passed and tunNeverUp is off.
    return on && c.tunComplete() && !c.tunNeverUp ? 1 : 0;
}
#endif

#ifndef KIVO_CORE_OMIT_isChangeConfigComplete
KIVO_CORE_API int32_t isChangeConfigComplete() {
    auto lock = enter("isChangeConfigComplete", Json::array());
    if (auto r = scriptedResult("isChangeConfigComplete")) return static_cast<int32_t>(*r);
    return Core::get().tunComplete() ? 1 : 0;
}
#endif

// Tests only: one JSON command in, one JSON answer out (see Core::control). Not part of the client's
// interface; the client never looks it up.
KIVO_CORE_API const char* kivotest_control(const char* command) {
    applyEnvOnce();
    auto& c = Core::get();
    std::unique_lock lock(c.mutex);
    // A null command parses as invalid and is answered "no op". The answer is kept, so the pointer
    // stays valid after the mutex is released.
    const Json cmd = Json::parse(command ? command : "", nullptr, false);
    Json answer;
    try {
        answer = c.control(cmd, lock);
    } catch (const std::exception& e) {
        answer = Json{{"ok", false}, {"error", e.what()}};
    }
    return c.keep(dumpJson(answer));
}
