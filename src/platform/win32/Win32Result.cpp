/*
 * Implements the handle wait and the lookup of the system's error text, both returning the shared
 * Status and Result forms.
 */
#include "platform/win32/Win32Result.h"

#include <windows.h>

namespace kivo::win32 {

Result<bool> waitForHandle(void* handle, std::uint32_t timeoutMs) {
    switch (WaitForSingleObject(handle, timeoutMs)) {
    case WAIT_OBJECT_0:
        return Result<bool>::success(true);
    case WAIT_TIMEOUT:
        return Result<bool>::success(false);
    default:
        // Any other result, such as WAIT_FAILED or an abandoned mutex, is a failure; if
        // GetLastError reads 0, Result::failure turns it into 1.
        return Result<bool>::failure(GetLastError());
    }
}

std::wstring errorText(ErrorCode code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW allocates the buffer itself, and it is freed with LocalFree just below.
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    // System messages end in a line break, so trailing CR, LF and blanks are cut off for log
    // lines.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // A code without system text falls back to "error " and its number.
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return text;
}

} // namespace kivo::win32
