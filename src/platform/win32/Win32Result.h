#pragma once

// Shared forms of the Win32 cores: plain C++ in and out (wide strings, byte vectors), the Win32
// error code on failure. No Windows header here, so the Qt side can include any core header.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::win32 {

using Bytes = std::vector<std::uint8_t>;

// A Win32 error code (GetLastError or an LSTATUS); 0 is success.
using ErrorCode = unsigned long;

struct Status {
    ErrorCode error = 0;
    bool ok() const { return error == 0; }
};

template <class T> struct Result {
    std::optional<T> value;
    ErrorCode error = 0;

    static Result success(T v) { return Result{std::move(v), 0}; }
    // A failure always carries a nonzero code, so `ok()` cannot be true without a value.
    static Result failure(ErrorCode code) { return Result{std::nullopt, code ? code : 1}; }
    bool ok() const { return value.has_value(); }
};

// Waits on a waitable handle (a process, an event): true when it was signalled within the time,
// false when the time ran out.
Result<bool> waitForHandle(void* handle, std::uint32_t timeoutMs);

// The system's text for an error code, for log lines.
std::wstring errorText(ErrorCode code);

} // namespace kivo::win32
