#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// Another process, opened by its id to read its executable and to wait for its end. Holding the
// handle keeps the id from being given to a new process meanwhile, so what is read and what is
// waited for is the same process.
class ProcessHandle {
public:
    static Result<ProcessHandle> open(std::uint32_t pid);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    // The full path of the executable it runs.
    Result<std::wstring> imagePath() const;
    // Whether it has ended.
    Result<bool> hasEnded() const;
    // Waits on the process itself (no polling): true when it ended within the time, false when the
    // time ran out.
    Result<bool> waitForEnd(std::uint32_t timeoutMs) const;

private:
    explicit ProcessHandle(void* handle)
        : handle_(handle) {}
    void* handle_ = nullptr;
};

// The executable of a process by its id; fails when the process is gone or cannot be inspected.
Result<std::wstring> processImagePath(std::uint32_t pid);

std::uint32_t currentProcessId();

} // namespace kivo::win32
