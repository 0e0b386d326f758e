#include "platform/win32/ShellOpen.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <objbase.h>
#include <shellapi.h>

namespace kivo::win32 {
namespace {
std::intptr_t execute(const std::wstring& file, const wchar_t* parameters) {
    // Some shell extensions need COM on the calling thread; an earlier, other apartment is kept.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return code;
}
} // namespace

std::intptr_t shellExecuteOpen(const std::wstring& file) {
    if (file.empty()) return ERROR_FILE_NOT_FOUND;
    return execute(file, nullptr);
}

Status shellOpen(const std::wstring& file, const std::wstring& parameters) {
    if (file.empty()) return {ERROR_FILE_NOT_FOUND};
    const std::intptr_t code = execute(file, parameters.empty() ? nullptr : parameters.c_str());
    if (code > 32) return {};
    return {code > 0 ? static_cast<ErrorCode>(code) : static_cast<ErrorCode>(ERROR_GEN_FAILURE)};
}

} // namespace kivo::win32
