#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// One value under HKEY_CURRENT_USER, kept as the registry holds it: its type (REG_SZ, REG_DWORD,
// ...) and its bytes, so a saved value is written back exactly.
struct RegistryValue {
    unsigned long type = 0;
    Bytes data;

    static RegistryValue text(const std::wstring& value);
    static RegistryValue dword(std::uint32_t value);
    // The text of a REG_SZ or REG_EXPAND_SZ value (without its terminating zero); none otherwise.
    std::optional<std::wstring> asText() const;
    // The number of a REG_DWORD value; none otherwise.
    std::optional<std::uint32_t> asDword() const;
    bool operator==(const RegistryValue&) const = default;
};

// Values of a key below HKEY_CURRENT_USER. A missing value or key reads as none (not an error);
// deleting a missing value succeeds.
Result<std::optional<RegistryValue>> readUserValue(const std::wstring& subKey, const std::wstring& name);
// Creates the key when needed.
Status writeUserValue(const std::wstring& subKey, const std::wstring& name, const RegistryValue& value);
Status deleteUserValue(const std::wstring& subKey, const std::wstring& name);

} // namespace kivo::win32
