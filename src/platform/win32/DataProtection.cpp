/*
 * Wraps DPAPI protect and unprotect over byte vectors. The calls go through a DataProtectionCalls
 * table whose default forwards to CryptProtectData and CryptUnprotectData. blobOf presents the
 * input bytes as a DATA_BLOB, and takeBlob copies the output Windows allocated, wipes it and frees
 * it with LocalFree.
 */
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
    // The output may hold plaintext, so it is zeroed before the memory goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

} // namespace

const DataProtectionCalls& dpapiCalls() {
    // Captureless lambdas convert to the plain function pointers the struct holds; each casts the
    // void pointers back to DPAPI's types.
    static const DataProtectionCalls calls{
        [](void* in, const wchar_t* description, void* entropy, void* reserved, void* prompt,
           unsigned long flags, void* out) -> int {
            return CryptProtectData(
                static_cast<DATA_BLOB*>(in), description, static_cast<DATA_BLOB*>(entropy), reserved,
                static_cast<CRYPTPROTECT_PROMPTSTRUCT*>(prompt), flags, static_cast<DATA_BLOB*>(out));
        },
        [](void* in, wchar_t** description, void* entropy, void* reserved, void* prompt, unsigned long flags,
           void* out) -> int {
            return CryptUnprotectData(
                static_cast<DATA_BLOB*>(in), description, static_cast<DATA_BLOB*>(entropy), reserved,
                static_cast<CRYPTPROTECT_PROMPTSTRUCT*>(prompt), flags, static_cast<DATA_BLOB*>(out));
        }};
    return calls;
}

Result<Bytes> protectBytes(const Bytes& plain, const std::wstring& description,
                           const DataProtectionCalls& calls) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    // No entropy, no prompt, and CRYPTPROTECT_UI_FORBIDDEN; leaving out CRYPTPROTECT_LOCAL_MACHINE
    // binds the blob to the current user.
    if (!calls.protect(&in, description.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return Result<Bytes>::failure(GetLastError());
    return Result<Bytes>::success(takeBlob(out));
}

Result<Bytes> unprotectBytes(const Bytes& blob, const DataProtectionCalls& calls) {
    // An empty blob cannot be protected data, so it fails with ERROR_INVALID_DATA before DPAPI is
    // called, whereas protectBytes accepts empty plaintext.
    if (blob.empty()) return Result<Bytes>::failure(ERROR_INVALID_DATA);
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out{};
    // A null description pointer means DPAPI hands back no description, so nothing extra needs
    // freeing.
    if (!calls.unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return Result<Bytes>::failure(GetLastError());
    return Result<Bytes>::success(takeBlob(out));
}

} // namespace kivo::win32
