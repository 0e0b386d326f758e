/*
 * Reads and changes the user's proxy setting in two places: the Internet Settings registry values,
 * through the user-key helpers, and WinINet's per-connection options for the LAN connection.
 * queryConnectionProxy and applyConnectionProxy pass a list of four options (flags, server,
 * bypass, script address) through a PerConnectionCalls table. announceProxyChange then tells
 * running programs to read the setting again.
 */
#include "platform/win32/InternetSettings.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <wininet.h>

namespace kivo::win32 {
namespace {

// Strings WinINet returns in the option list are the caller's to free with GlobalFree; a null one
// reads as empty.
std::wstring takeText(LPWSTR text) {
    std::wstring result = text ? std::wstring(text) : std::wstring();
    if (text) GlobalFree(text);
    return result;
}

} // namespace

const PerConnectionCalls& winInetCalls() {
    static const PerConnectionCalls calls{
        [](void* internet, unsigned long option, void* buffer, unsigned long length) -> int {
            return InternetSetOptionW(internet, option, buffer, length);
        },
        [](void* internet, unsigned long option, void* buffer, unsigned long* length) -> int {
            return InternetQueryOptionW(internet, option, buffer, length);
        }};
    return calls;
}

Result<std::optional<RegistryValue>> readInternetSetting(const std::wstring& name) {
    return readUserValue(kInternetSettingsSubKey, name);
}

Status writeInternetSetting(const std::wstring& name, const RegistryValue& value) {
    return writeUserValue(kInternetSettingsSubKey, name, value);
}

Status deleteInternetSetting(const std::wstring& name) {
    return deleteUserValue(kInternetSettingsSubKey, name);
}

Result<ConnectionProxyOptions> queryConnectionProxy(const PerConnectionCalls& calls) {
    // The order set here fixes which slot each result is read from below.
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof list;
    list.pszConnection = nullptr; // the LAN connection
    list.dwOptionCount = 4;
    list.pOptions = options;
    // The size of the list, passed in and updated by the query.
    DWORD size = sizeof list;
    if (!calls.queryOption(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
        return Result<ConnectionProxyOptions>::failure(GetLastError());
    ConnectionProxyOptions result;
    // flags stays a bit set; 0x3, for example, is direct plus a named proxy.
    result.flags = options[0].Value.dwValue;
    result.proxyServer = takeText(options[1].Value.pszValue);
    result.proxyBypass = takeText(options[2].Value.pszValue);
    result.autoConfigUrl = takeText(options[3].Value.pszValue);
    return Result<ConnectionProxyOptions>::success(std::move(result));
}

Status applyConnectionProxy(const ConnectionProxyOptions& options, const PerConnectionCalls& calls) {
    // Local copies, because pszValue takes a non-const pointer; they live until the set call,
    // which reads through the list into them.
    std::wstring server = options.proxyServer, bypass = options.proxyBypass, script = options.autoConfigUrl;
    INTERNET_PER_CONN_OPTIONW values[4] = {};
    values[0].dwOption = INTERNET_PER_CONN_FLAGS;
    values[0].Value.dwValue = options.flags;
    values[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    values[1].Value.pszValue = server.data();
    values[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    values[2].Value.pszValue = bypass.data();
    values[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    values[3].Value.pszValue = script.data();
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof list;
    list.pszConnection = nullptr;
    list.dwOptionCount = 4;
    list.pOptions = values;
    // All four options go in one call, so a caller changing only one must pass the others as they
    // were read, for example from queryConnectionProxy.
    if (!calls.setOption(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list))
        return {GetLastError()};
    return {};
}

Status announceProxyChange(Status* refresh) {
    Status changed;
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0))
        changed.error = GetLastError();
    // The refresh is sent even when the settings-changed notice failed; its own result goes only
    // into refresh.
    const bool refreshed = InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    // GetLastError is read straight after the failed call, before another call can overwrite it.
    if (refresh) refresh->error = refreshed ? 0 : GetLastError();
    return changed;
}

} // namespace kivo::win32
