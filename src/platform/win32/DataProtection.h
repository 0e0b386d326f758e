#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// The current user's data protection (DPAPI). No prompt is ever shown; the description is stored
// in the blob for tools that list protected data.
Result<Bytes> protectBytes(const Bytes& plain, const std::wstring& description);
// Fails for a blob that was tampered with or protected by another user.
Result<Bytes> unprotectBytes(const Bytes& blob);

} // namespace kivo::win32
