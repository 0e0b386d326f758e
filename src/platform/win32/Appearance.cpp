/*
 * Reads the user's light or dark app setting from the Personalize key and watches that key for
 * changes. readAppsTheme reads the value once. AppsThemeWatch::start opens the key with notify
 * access, creating it if needed, makes an auto-reset event and arms a one-shot change notification
 * on it. A caller waits on the event, then calls rearm before reading again, since each
 * notification fires only once. The watch owns the key and the event, hands both to a new owner on
 * a move, and closes them when destroyed.
 */
#include "platform/win32/Appearance.h"

#include "platform/win32/Registry.h"

#include <windows.h>

namespace kivo::win32 {

Result<std::optional<AppsTheme>> readAppsTheme() {
    using R = Result<std::optional<AppsTheme>>;
    const auto read = readUserValue(kPersonalizeSubKey, kAppsUseLightTheme);
    if (!read.ok()) return R::failure(read.error);
    // An absent value reads as no theme, not as an error.
    if (!*read.value) return R::success(std::nullopt);
    const auto number = (*read.value)->asDword();
    // A value that is not a DWORD is treated as unset too.
    if (!number) return R::success(std::nullopt);
    // Zero means dark; any other number, such as 1, means light.
    return R::success(*number == 0 ? AppsTheme::Dark : AppsTheme::Light);
}

Result<AppsThemeWatch> AppsThemeWatch::start() {
    HKEY key = nullptr;
    // The key may not exist yet on a fresh profile; watching it needs it.
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeSubKey, 0, nullptr, 0, KEY_NOTIFY, nullptr,
                                 &key, nullptr);
    if (rc != ERROR_SUCCESS) return Result<AppsThemeWatch>::failure(rc);
    // Auto-reset and unsignaled: a successful wait consumes the signal, so the next wait blocks
    // until another change.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) {
        const DWORD code = GetLastError();
        RegCloseKey(key);
        return Result<AppsThemeWatch>::failure(code);
    }
    AppsThemeWatch watch(key, event);
    // Without this first arm the event would never be signaled; if arming fails, the local watch's
    // destructor closes the key and the event.
    if (const Status armed = watch.rearm(); !armed.ok()) return Result<AppsThemeWatch>::failure(armed.error);
    return Result<AppsThemeWatch>::success(std::move(watch));
}

AppsThemeWatch::AppsThemeWatch(AppsThemeWatch&& other) noexcept
    : key_(other.key_)
    , event_(other.event_) {
    // Emptying the source keeps its destructor from closing handles that are now owned here.
    other.key_ = other.event_ = nullptr;
}

AppsThemeWatch& AppsThemeWatch::operator=(AppsThemeWatch&& other) noexcept {
    if (this != &other) {
        close();
        key_ = other.key_;
        event_ = other.event_;
        other.key_ = other.event_ = nullptr;
    }
    return *this;
}

AppsThemeWatch::~AppsThemeWatch() {
    close();
}

void AppsThemeWatch::close() {
    // Closing the key ends the pending notification.
    if (key_) RegCloseKey(static_cast<HKEY>(key_));
    if (event_) CloseHandle(event_);
    key_ = event_ = nullptr;
}

Status AppsThemeWatch::rearm() {
    const LSTATUS rc =
        RegNotifyChangeKeyValue(static_cast<HKEY>(key_), FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE);
    return {static_cast<ErrorCode>(rc)};
}

Result<bool> AppsThemeWatch::wait(std::uint32_t timeoutMs) const {
    return waitForHandle(event_, timeoutMs);
}

} // namespace kivo::win32
