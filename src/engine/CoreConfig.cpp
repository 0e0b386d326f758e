/*
 * Converts the core's general configuration between JSON and structs of optional fields, with a
 * TunConfig nested under the "tun" key. Small readers look up each key, treat a missing or null
 * key as none, and throw CoreConfigError when a present value has another JSON type. The toJson
 * methods write every key back, with none written as null. Because null reads back as none,
 * passing toJson's output to fromJson gives an equal value.
 */
#include "engine/CoreConfig.h"

namespace kivo {
namespace {

// Returns a pointer into j, so it is valid only while j lives and is unchanged. A missing key and
// a null value both give null here.
const Json* member(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

// Builds messages such as "core configuration: port is not an integer". It never returns, so the
// readers need no value after calling it.
[[noreturn]] void wrongType(const char* key, const char* wanted) {
    throw CoreConfigError(std::string("core configuration: ") + key + " is not " + wanted);
}

std::optional<bool> readBool(const Json& j, const char* key) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "a boolean");
    return v->get<bool>();
}

std::optional<qint64> readInt(const Json& j, const char* key) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    // Only JSON integers pass. {"port": 7890} gives 7890, while {"port": 7890.0} or {"port":
    // "7890"} throws.
    if (!v->is_number_integer()) wrongType(key, "an integer");
    return v->get<qint64>();
}

std::optional<QString> readText(const Json& j, const char* key) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text");
    return QString::fromStdString(v->get<std::string>());
}

template <typename T> Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
// This non-template overload is chosen over the template for QString, because the JSON value must
// be built from a std::string.
Json orNull(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}

} // namespace

TunConfig TunConfig::fromJson(const Json& j) {
    if (!j.is_object()) throw CoreConfigError("core configuration: tun is not an object");
    TunConfig t;
    t.enable = readBool(j, "enable");
    t.stack = readText(j, "stack");
    t.autoRoute = readBool(j, "auto-route");
    t.autoDetectInterface = readBool(j, "auto-detect-interface");
    return t;
}

Json TunConfig::toJson() const {
    Json j = Json::object();
    j["enable"] = orNull(enable);
    j["stack"] = orNull(stack);
    j["auto-route"] = orNull(autoRoute);
    j["auto-detect-interface"] = orNull(autoDetectInterface);
    return j;
}

CoreGeneralConfig CoreGeneralConfig::fromJson(const Json& j) {
    if (!j.is_object()) throw CoreConfigError("core configuration is not an object");
    CoreGeneralConfig c;
    c.port = readInt(j, "port");
    c.socksPort = readInt(j, "socks-port");
    c.redirPort = readInt(j, "redir-port");
    c.tproxyPort = readInt(j, "tproxy-port");
    c.mixedPort = readInt(j, "mixed-port");
    // The list is kept as it came; its elements are not checked.
    if (const Json* a = member(j, "authentication")) {
        if (!a->is_array()) wrongType("authentication", "a list");
        c.authentication = *a;
    }
    c.allowLan = readBool(j, "allow-lan");
    c.bindAddress = readText(j, "bind-address");
    c.mode = readText(j, "mode");
    c.logLevel = readText(j, "log-level");
    c.ipv6 = readBool(j, "ipv6");
    // A present tun of any type but an object throws "tun is not an object" from
    // TunConfig::fromJson. A null tun leaves tun as none.
    if (const Json* t = member(j, "tun")) c.tun = TunConfig::fromJson(*t);
    return c;
}

Json CoreGeneralConfig::toJson() const {
    Json j = Json::object();
    j["port"] = orNull(port);
    j["socks-port"] = orNull(socksPort);
    j["redir-port"] = orNull(redirPort);
    j["tproxy-port"] = orNull(tproxyPort);
    j["mixed-port"] = orNull(mixedPort);
    j["authentication"] = authentication ? *authentication : Json(nullptr);
    j["allow-lan"] = orNull(allowLan);
    j["bind-address"] = orNull(bindAddress);
    j["mode"] = orNull(mode);
    j["log-level"] = orNull(logLevel);
    j["ipv6"] = orNull(ipv6);
    j["tun"] = tun ? tun->toJson() : Json(nullptr);
    return j;
}

} // namespace kivo
