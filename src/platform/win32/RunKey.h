#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// Start at login: the value named after the app under HKCU\...\CurrentVersion\Run, holding the
// executable's path in quotes (an unquoted path with blanks would start another program).
inline constexpr const wchar_t* kRunSubKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The command line the Run value holds for a path: the path in quotes, with backslashes.
std::wstring runCommandFor(const std::wstring& executablePath);

// A path with a quote (no Windows file name has one) or an empty name is refused.
Status registerRunAtLogin(const std::wstring& appName, const std::wstring& executablePath);
Status unregisterRunAtLogin(const std::wstring& appName);
// Whether the Run value names this executable (case and separators aside; quoted or not).
Result<bool> isRegisteredRunAtLogin(const std::wstring& appName, const std::wstring& executablePath);

} // namespace kivo::win32
