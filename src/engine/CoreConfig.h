#pragma once

#include "base/Json.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace kivo {

// A value in the core's configuration that has the wrong JSON type.
class CoreConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The `tun` section of the core's configuration. Every field may be none.
struct TunConfig {
    std::optional<bool> enable;
    std::optional<QString> stack;
    std::optional<bool> autoRoute;
    std::optional<bool> autoDetectInterface;

    // Missing and null members read as none; a member of another type throws CoreConfigError.
    static TunConfig fromJson(const Json& j);
    // The four keys in their fixed order; none is null.
    Json toJson() const;
    bool operator==(const TunConfig&) const = default;
};

// The core's general configuration as getConfigs reports it. Every field may be none.
struct CoreGeneralConfig {
    std::optional<qint64> port;
    std::optional<qint64> socksPort;
    std::optional<qint64> redirPort;
    std::optional<qint64> tproxyPort;
    std::optional<qint64> mixedPort;
    std::optional<Json> authentication; // a list; may hold credentials, never logged
    std::optional<bool> allowLan;
    std::optional<QString> bindAddress;
    std::optional<QString> mode;
    std::optional<QString> logLevel;
    std::optional<bool> ipv6;
    std::optional<TunConfig> tun;

    // Keys it does not know are ignored; missing and null keys read as none; a key of another type
    // throws CoreConfigError.
    static CoreGeneralConfig fromJson(const Json& j);
    // The twelve keys in their fixed order, `tun` in its own map form; none is null.
    Json toJson() const;
    bool operator==(const CoreGeneralConfig&) const = default;
};

} // namespace kivo
