/*
 * Reads, writes and deletes values under keys of HKEY_CURRENT_USER, and converts RegistryValue to
 * and from text and 32-bit numbers. Each operation opens its own Key, which closes its handle when
 * it leaves scope. A missing key or value becomes none or success instead of an error. Values keep
 * the registry's raw type and bytes, so a value read here can be written back unchanged.
 */
#include "platform/win32/Registry.h"

#include <windows.h>

namespace kivo::win32 {
namespace {

// Owns one open handle to an HKCU subkey; copying is deleted so the handle is closed exactly once.
class Key {
public:
    Key(const std::wstring& subKey, REGSAM access, bool create) {
        error_ = create ? RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, access, nullptr,
                                          &key_, nullptr)
                        : RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, access, &key_);
        // A failed open leaves key_ null: callers test get() for failure and error() for the
        // reason.
        if (error_ != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return key_; }
    LSTATUS error() const { return error_; }

private:
    HKEY key_ = nullptr;
    LSTATUS error_ = ERROR_SUCCESS;
};

} // namespace

RegistryValue RegistryValue::text(const std::wstring& value) {
    RegistryValue v{REG_SZ, {}};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.c_str());
    // Stores the UTF-16 bytes plus the terminating zero, so "ab" takes (2 + 1) * 2 = 6 bytes.
    v.data.assign(bytes, bytes + (value.size() + 1) * sizeof(wchar_t));
    return v;
}

RegistryValue RegistryValue::dword(std::uint32_t value) {
    RegistryValue v{REG_DWORD, Bytes(sizeof value)};
    CopyMemory(v.data.data(), &value, sizeof value);
    return v;
}

std::optional<std::wstring> RegistryValue::asText() const {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // An odd byte count drops its last byte: 7 bytes give 3 characters.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) CopyMemory(text.data(), data.data(), text.size() * sizeof(wchar_t));
    // The stored size may or may not count the terminating zero; a value may even hold several.
    if (const auto zero = text.find(L'\0'); zero != std::wstring::npos) text.resize(zero);
    return text;
}

std::optional<std::uint32_t> RegistryValue::asDword() const {
    // A value of any other size, such as 8 bytes, is refused rather than truncated.
    if (type != REG_DWORD || data.size() != sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t v = 0;
    CopyMemory(&v, data.data(), sizeof v);
    return v;
}

Result<std::optional<RegistryValue>> readUserValue(const std::wstring& subKey, const std::wstring& name) {
    using R = Result<std::optional<RegistryValue>>;
    Key key(subKey, KEY_QUERY_VALUE, false);
    // A missing key is checked before the null test below, which would otherwise report it as an
    // error.
    if (key.error() == ERROR_FILE_NOT_FOUND) return R::success(std::nullopt);
    if (!key.get()) return R::failure(key.error());
    // The value may grow between the size query and the read; try again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        LSTATUS rc = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return R::success(std::nullopt);
        if (rc != ERROR_SUCCESS) return R::failure(rc);
        // The first query gave only the type and size; this buffer is sized from them.
        RegistryValue value{type, Bytes(size)};
        rc = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, value.data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_FILE_NOT_FOUND) return R::success(std::nullopt);
        if (rc != ERROR_SUCCESS) return R::failure(rc);
        value.type = type;
        // The second call reports how many bytes it wrote, which may be fewer than the first call
        // announced.
        value.data.resize(size);
        return R::success(std::move(value));
    }
    // After four size changes in a row the read gives up with ERROR_MORE_DATA.
    return R::failure(ERROR_MORE_DATA);
}

Status writeUserValue(const std::wstring& subKey, const std::wstring& name, const RegistryValue& value) {
    // Opened with create, so a missing key is made before the value is written.
    Key key(subKey, KEY_SET_VALUE, true);
    if (!key.get()) return {static_cast<ErrorCode>(key.error())};
    const LSTATUS rc = RegSetValueExW(key.get(), name.c_str(), 0, value.type, value.data.data(),
                                      static_cast<DWORD>(value.data.size()));
    return {static_cast<ErrorCode>(rc)};
}

Status deleteUserValue(const std::wstring& subKey, const std::wstring& name) {
    Key key(subKey, KEY_SET_VALUE, false);
    if (key.error() == ERROR_FILE_NOT_FOUND) return {};
    if (!key.get()) return {static_cast<ErrorCode>(key.error())};
    const LSTATUS rc = RegDeleteValueW(key.get(), name.c_str());
    // A value that vanished between the open and the delete also counts as success.
    return {rc == ERROR_FILE_NOT_FOUND ? 0UL : static_cast<ErrorCode>(rc)};
}

} // namespace kivo::win32
