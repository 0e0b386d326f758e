#pragma once

#include "base/Json.h"
#include "platform/Facility.h"

#include <QString>
#include <stdexcept>

namespace kivo {

class SystemProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Windows system proxy for HTTP and HTTPS. Windows: the ProxyServer and ProxyEnable values under
// HKCU\...\Internet Settings, announced to running programs through WinINet. Elsewhere: the same
// values in a small JSON file that the fake `reg` command reads and writes too.
class SystemProxy : public Facility<SystemProxy> {
public:
    enum class Kind { Http, Https };

    // Points that kind at host:port and switches the proxy on. Entries for other protocols and the
    // one-server-for-all form are dropped, so the value only ever names the two kinds.
    virtual void setProxy(Kind kind, const QString& host, int port) = 0;
    // Takes both kinds away and switches the proxy off.
    virtual void clearProxy() = 0;

    // The user's own setting as it is now: every value that setProxy, clearProxy and the bypass
    // entry change (the server text, the switch, the bypass list, the automatic configuration),
    // as a JSON object only restoreUserSetting reads. restoreUserSetting puts each of them back
    // exactly, deleting those that were absent. Both throw SystemProxyError.
    virtual Json captureUserSetting() = 0;
    virtual void restoreUserSetting(const Json& saved) = 0;

    static std::unique_ptr<SystemProxy> createDefault();
};

// The key as `reg` spells it, and the values the client reads and writes.
inline constexpr const char* kInternetSettingsKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The ProxyServer text after setting one kind: "http=127.0.0.1:7889;https=127.0.0.1:7889".
QString proxyServerWith(const QString& current, SystemProxy::Kind kind, const QString& host, int port);

// The file of the portable stand-in: KIVO_FAKEWIN_REGISTRY, else "windows-registry.json" in the
// app-data folder.
QString standInRegistryPath();

// The portable stand-in over that file (also used by tests with their own file).
std::unique_ptr<SystemProxy> createFileSystemProxy(const QString& path);

} // namespace kivo
