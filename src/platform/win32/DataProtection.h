#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// CryptProtectData and CryptUnprotectData in plain types (the blobs are DATA_BLOB, the prompt a
// CRYPTPROTECT_PROMPTSTRUCT). The cores take them as a parameter so a test can see the flags
// Windows is handed: wine's blob is the same whether it is bound to the user or to the machine.
struct DataProtectionCalls {
    int (*protect)(void* in, const wchar_t* description, void* entropy, void* reserved, void* prompt,
                   unsigned long flags, void* out);
    int (*unprotect)(void* in, wchar_t** description, void* entropy, void* reserved, void* prompt,
                     unsigned long flags, void* out);
};
// DPAPI itself.
const DataProtectionCalls& dpapiCalls();

// The current user's data protection (DPAPI): bound to the user, never to the machine, which would
// let every account on it read the secret. No prompt is ever shown; the description is stored in
// the blob for tools that list protected data.
Result<Bytes> protectBytes(const Bytes& plain, const std::wstring& description,
                           const DataProtectionCalls& calls = dpapiCalls());
// Fails for a blob that was tampered with or protected by another user.
Result<Bytes> unprotectBytes(const Bytes& blob, const DataProtectionCalls& calls = dpapiCalls());

} // namespace kivo::win32
