/*
 * Drives the user's proxy setting through two stores: the Internet-settings registry values and
 * the current connection's per-connection options. Running programs are told of the change
 * afterwards. setSystemProxy and clearSystemProxy start from the connection's present options, or
 * from defaults when those cannot be read, change the flags and server, apply them and then write
 * the registry values. captureProxySettings and restoreProxySettings save both stores as a
 * ProxySettingsSnapshot and put them back. Each multi-step function keeps going after a failed
 * step and returns the first failure through keepFirstError.
 */
#include "platform/win32/ProxySettings.h"

namespace kivo::win32 {
namespace {

// Keeps only the earliest failure: a later error never overwrites one already recorded, and a
// later success never clears it.
void keepFirstError(Status& first, Status next) {
    if (first.ok() && !next.ok()) first = next;
}

// A read failure is reported through error and gives none. A missing value and a value that is not
// text, such as a DWORD, both give an empty string, so the caller then builds the server text from
// nothing.
std::optional<std::wstring> currentText(const std::wstring& name, ErrorCode& error) {
    const auto read = readInternetSetting(name);
    if (!read.ok()) {
        error = read.error;
        return std::nullopt;
    }
    if (!*read.value) return std::wstring();
    return (*read.value)->asText().value_or(std::wstring());
}

} // namespace

Status setSystemProxy(ProxyKind kind, const std::wstring& host, int port, const PerConnectionCalls& calls) {
    // The port must lie in 1..65535, so 0, -1 or 70000 are refused before anything is read or
    // written.
    if (port <= 0 || port > 65535 || host.empty()) return {87}; // ERROR_INVALID_PARAMETER
    ErrorCode error = 0;
    const auto current = currentText(kProxyServer, error);
    if (!current) return {error};
    const std::wstring server = proxyServerWith(*current, kind, host, port);

    auto connection = queryConnectionProxy(calls);
    // A failed query is not fatal: defaults are used, and only the flags and server set below
    // differ from them.
    ConnectionProxyOptions options = connection.ok() ? *connection.value : ConnectionProxyOptions{};
    // Direct plus proxy, without the automatic-configuration flag, so automatic configuration is
    // off for this connection.
    options.flags = kProxyTypeDirect | kProxyTypeProxy;
    options.proxyServer = server;
    Status status = applyConnectionProxy(options, calls);
    // The registry values are written after the connection's options, which rewrite some of them.
    keepFirstError(status, writeInternetSetting(kProxyServer, RegistryValue::text(server)));
    keepFirstError(status, writeInternetSetting(kProxyEnable, RegistryValue::dword(1)));
    // Announced last so programs see both stores already written; it runs even when an earlier
    // step failed.
    keepFirstError(status, announceProxyChange());
    return status;
}

Status clearSystemProxy(const PerConnectionCalls& calls) {
    auto connection = queryConnectionProxy(calls);
    ConnectionProxyOptions options = connection.ok() ? *connection.value : ConnectionProxyOptions{};
    // Only the direct flag remains, so the connection uses no proxy.
    options.flags = kProxyTypeDirect;
    options.proxyServer.clear();
    Status status = applyConnectionProxy(options, calls);
    keepFirstError(status, writeInternetSetting(kProxyEnable, RegistryValue::dword(0)));
    keepFirstError(status, deleteInternetSetting(kProxyServer));
    keepFirstError(status, announceProxyChange());
    return status;
}

const std::vector<std::wstring>& snapshotValueNames() {
    // Built once on the first call; captureProxySettings reads the values in this order.
    static const std::vector<std::wstring> names{kProxyEnable, kProxyServer, kProxyOverride, kAutoConfigUrl};
    return names;
}

Result<ProxySettingsSnapshot> captureProxySettings(const PerConnectionCalls& calls) {
    ProxySettingsSnapshot snapshot;
    for (const auto& name : snapshotValueNames()) {
        auto read = readInternetSetting(name);
        // Any failed read aborts the whole capture, so a snapshot never holds a partial set of
        // values.
        if (!read.ok()) return Result<ProxySettingsSnapshot>::failure(read.error);
        snapshot.values[name] = std::move(*read.value);
    }
    auto connection = queryConnectionProxy(calls);
    if (!connection.ok()) return Result<ProxySettingsSnapshot>::failure(connection.error);
    snapshot.connection = std::move(*connection.value);
    return Result<ProxySettingsSnapshot>::success(std::move(snapshot));
}

Status restoreProxySettings(const ProxySettingsSnapshot& snapshot, const PerConnectionCalls& calls) {
    Status status;
    // A snapshot without connection options skips this step, but its registry values are still
    // restored.
    if (snapshot.connection) keepFirstError(status, applyConnectionProxy(*snapshot.connection, calls));
    for (const auto& [name, value] : snapshot.values)
        keepFirstError(status, value ? writeInternetSetting(name, *value) : deleteInternetSetting(name));
    keepFirstError(status, announceProxyChange());
    return status;
}

} // namespace kivo::win32
