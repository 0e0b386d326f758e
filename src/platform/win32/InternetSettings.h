#pragma once

#include "platform/win32/Registry.h"

namespace kivo::win32 {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings, where Windows keeps the user's
// proxy setting, and the values of it that the client changes.
inline constexpr const wchar_t* kInternetSettingsSubKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const wchar_t* kProxyEnable = L"ProxyEnable";
inline constexpr const wchar_t* kProxyServer = L"ProxyServer";
inline constexpr const wchar_t* kProxyOverride = L"ProxyOverride";
inline constexpr const wchar_t* kAutoConfigUrl = L"AutoConfigURL";

Result<std::optional<RegistryValue>> readInternetSetting(const std::wstring& name);
Status writeInternetSetting(const std::wstring& name, const RegistryValue& value);
Status deleteInternetSetting(const std::wstring& name);

// The proxy options of the current (LAN) connection as WinINet holds them. Programs read these,
// not the registry values; changing them also rewrites the connection's stored settings, the
// automatic configuration (script address, detection) included.
struct ConnectionProxyOptions {
    // PROXY_TYPE_* bits: direct, proxy, automatic script, automatic detection.
    std::uint32_t flags = 1;
    std::wstring proxyServer;
    std::wstring proxyBypass;
    std::wstring autoConfigUrl;
    bool operator==(const ConnectionProxyOptions&) const = default;
};

inline constexpr std::uint32_t kProxyTypeDirect = 0x1;
inline constexpr std::uint32_t kProxyTypeProxy = 0x2;
inline constexpr std::uint32_t kProxyTypeAutoProxyUrl = 0x4;
inline constexpr std::uint32_t kProxyTypeAutoDetect = 0x8;

// The two WinINet calls behind the connection's options, in plain types. Everything that reads or
// changes the options takes them as a parameter, so a test can stand between the cores and
// Windows and see the flags Windows is handed: wine keeps neither the script address nor its
// flag, so reading the options back cannot show them.
struct PerConnectionCalls {
    int (*setOption)(void* internet, unsigned long option, void* buffer, unsigned long length);
    int (*queryOption)(void* internet, unsigned long option, void* buffer, unsigned long* length);
};
// InternetSetOptionW and InternetQueryOptionW themselves.
const PerConnectionCalls& winInetCalls();

Result<ConnectionProxyOptions> queryConnectionProxy(const PerConnectionCalls& calls = winInetCalls());
Status applyConnectionProxy(const ConnectionProxyOptions& options,
                            const PerConnectionCalls& calls = winInetCalls());

// Tells running programs that the proxy setting changed, so they read it again: the settings-changed
// notice, whose failure is returned, then the refresh request, which is only a hint to reload now
// (wine refuses it without a handle) and whose result is left in `refresh` when asked for.
Status announceProxyChange(Status* refresh = nullptr);

} // namespace kivo::win32
