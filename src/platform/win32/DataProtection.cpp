#include "platform/win32/DataProtection.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <dpapi.h>

namespace kivo::win32 {
namespace {

DATA_BLOB blobOf(const Bytes& bytes) {
    // An empty vector has no storage, and DPAPI refuses a null pointer even for zero bytes.
    static BYTE nothing = 0;
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     bytes.empty() ? &nothing : const_cast<BYTE*>(bytes.data())};
}

Bytes takeBlob(DATA_BLOB& out) {
    Bytes result(out.pbData, out.pbData + out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

} // namespace

Result<Bytes> protectBytes(const Bytes& plain, const std::wstring& description) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return Result<Bytes>::failure(GetLastError());
    return Result<Bytes>::success(takeBlob(out));
}

Result<Bytes> unprotectBytes(const Bytes& blob) {
    if (blob.empty()) return Result<Bytes>::failure(ERROR_INVALID_DATA);
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return Result<Bytes>::failure(GetLastError());
    return Result<Bytes>::success(takeBlob(out));
}

} // namespace kivo::win32
