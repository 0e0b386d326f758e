/*
 * Registers, unregisters and checks an app's start-at-login entry, a text value under the user's
 * Run key that holds the executable path quoted and with backslashes. runCommandFor builds the
 * text that is written. isRegisteredRunAtLogin removes the quoting before it compares paths.
 */
#include "platform/win32/RunKey.h"

#include "platform/win32/Registry.h"

#include <windows.h>

namespace kivo::win32 {
namespace {

// Only forward slashes are changed: "C:/a/b.exe" becomes "C:\a\b.exe".
std::wstring nativePath(std::wstring path) {
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    // An ordinal comparison that ignores case, so "C:\App.exe" matches "c:\app.exe"; no other
    // normalisation is done.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

} // namespace

std::wstring runCommandFor(const std::wstring& executablePath) {
    return L"\"" + nativePath(executablePath) + L"\"";
}

Status registerRunAtLogin(const std::wstring& appName, const std::wstring& executablePath) {
    if (appName.empty() || executablePath.empty() || executablePath.find(L'"') != std::wstring::npos)
        return {ERROR_INVALID_PARAMETER};
    return writeUserValue(kRunSubKey, appName, RegistryValue::text(runCommandFor(executablePath)));
}

Status unregisterRunAtLogin(const std::wstring& appName) {
    if (appName.empty()) return {ERROR_INVALID_PARAMETER};
    return deleteUserValue(kRunSubKey, appName);
}

Result<bool> isRegisteredRunAtLogin(const std::wstring& appName, const std::wstring& executablePath) {
    if (appName.empty()) return Result<bool>::failure(ERROR_INVALID_PARAMETER);
    const auto read = readUserValue(kRunSubKey, appName);
    if (!read.ok()) return Result<bool>::failure(read.error);
    if (!*read.value) return Result<bool>::success(false);
    const auto text = (*read.value)->asText();
    // A value of a non-text type counts as not registered rather than as an error.
    if (!text) return Result<bool>::success(false);
    std::wstring command = *text;
    // One pair of enclosing quotes is stripped only when both ends have one; an unquoted command
    // is compared as it stands.
    if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"')
        command = command.substr(1, command.size() - 2);
    return Result<bool>::success(samePath(command, nativePath(executablePath)));
}

} // namespace kivo::win32
