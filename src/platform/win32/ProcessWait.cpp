/*
 * Opens another process by its id with only query and wait rights, then reads its executable's
 * path or waits for it to end through that handle. ProcessHandle owns the handle and closes it.
 * processImagePath combines open and imagePath for a one-off lookup.
 */
#include "platform/win32/ProcessWait.h"

#include <windows.h>

namespace kivo::win32 {

Result<ProcessHandle> ProcessHandle::open(std::uint32_t pid) {
    // Id 0 is refused with ERROR_INVALID_PARAMETER before OpenProcess is called.
    if (pid == 0) return Result<ProcessHandle>::failure(ERROR_INVALID_PARAMETER);
    // Limited query rights are enough to read the image name, and SYNCHRONIZE is needed for the
    // waits; FALSE keeps the handle out of child processes.
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return Result<ProcessHandle>::failure(GetLastError());
    return Result<ProcessHandle>::success(ProcessHandle(h));
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : handle_(other.handle_) {
    other.handle_ = nullptr;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) CloseHandle(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (handle_) CloseHandle(handle_);
}

Result<std::wstring> ProcessHandle::imagePath() const {
    // 32768 wide characters covers the longest extended-length path, so one call suffices; size
    // comes back as the written length without the terminator, and the resize trims to it.
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(handle_, 0, buffer.data(), &size))
        return Result<std::wstring>::failure(GetLastError());
    buffer.resize(size);
    return Result<std::wstring>::success(std::move(buffer));
}

Result<bool> ProcessHandle::hasEnded() const {
    // A zero timeout only tests whether the handle is signaled, so this never blocks.
    return waitForEnd(0);
}

Result<bool> ProcessHandle::waitForEnd(std::uint32_t timeoutMs) const {
    return waitForHandle(handle_, timeoutMs);
}

Result<std::wstring> processImagePath(std::uint32_t pid) {
    auto process = ProcessHandle::open(pid);
    if (!process.ok()) return Result<std::wstring>::failure(process.error);
    return process.value->imagePath();
}

std::uint32_t currentProcessId() {
    return GetCurrentProcessId();
}

} // namespace kivo::win32
