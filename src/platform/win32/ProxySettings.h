#pragma once

#include "platform/win32/InternetSettings.h"
#include "platform/win32/ProxyServerText.h"

#include <map>

namespace kivo::win32 {

// Points one kind at host:port in the registry values and in the current connection's options,
// switches the proxy on, and tells running programs. The connection's automatic configuration is
// switched off, since Windows would prefer it to the proxy; its bypass list stays as it is.
Status setSystemProxy(ProxyKind kind, const std::wstring& host, int port,
                      const PerConnectionCalls& calls = winInetCalls());
// Switches the proxy off and takes the server away, in the registry and the current connection.
Status clearSystemProxy(const PerConnectionCalls& calls = winInetCalls());

// Everything of the user's proxy setting that setSystemProxy, clearSystemProxy and the bypass
// entry change: the registry values (none where a value is absent) and the connection's options.
struct ProxySettingsSnapshot {
    std::map<std::wstring, std::optional<RegistryValue>> values;
    std::optional<ConnectionProxyOptions> connection;
    bool operator==(const ProxySettingsSnapshot&) const = default;
};

// The names of the registry values a snapshot holds.
const std::vector<std::wstring>& snapshotValueNames();

Result<ProxySettingsSnapshot> captureProxySettings(const PerConnectionCalls& calls = winInetCalls());
// Puts the connection's options back first (WinINet rewrites some registry values from them),
// then every registry value exactly as saved (deleting those that were absent), then tells running
// programs. Goes on after a failed step; the first failure is returned.
Status restoreProxySettings(const ProxySettingsSnapshot& snapshot,
                            const PerConnectionCalls& calls = winInetCalls());

} // namespace kivo::win32
