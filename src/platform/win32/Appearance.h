#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// The user's light or dark setting for apps: AppsUseLightTheme under
// HKCU\...\CurrentVersion\Themes\Personalize. None when the value is absent (Windows before the
// setting existed, or never changed), which Windows shows as light.
inline constexpr const wchar_t* kPersonalizeSubKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

enum class AppsTheme { Light, Dark };

Result<std::optional<AppsTheme>> readAppsTheme();

// Signals when a value under the Personalize key changes. Wait on `event()` (a waitable handle's
// value) and call rearm() after each signal; the setting may have changed several times meanwhile.
class AppsThemeWatch {
public:
    static Result<AppsThemeWatch> start();

    AppsThemeWatch(AppsThemeWatch&& other) noexcept;
    AppsThemeWatch& operator=(AppsThemeWatch&& other) noexcept;
    AppsThemeWatch(const AppsThemeWatch&) = delete;
    AppsThemeWatch& operator=(const AppsThemeWatch&) = delete;
    ~AppsThemeWatch();

    std::uintptr_t event() const { return reinterpret_cast<std::uintptr_t>(event_); }
    // True when the key changed within the time.
    Result<bool> wait(std::uint32_t timeoutMs) const;
    Status rearm();

private:
    AppsThemeWatch(void* key, void* event)
        : key_(key)
        , event_(event) {}
    void close();
    void* key_ = nullptr;
    void* event_ = nullptr;
};

} // namespace kivo::win32
