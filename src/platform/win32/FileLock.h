#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// An exclusive lock over a whole file (LockFileEx), never waited for. Windows drops it when the
// handle closes, also when the process ends however it ends. The handle is not inherited by
// children, so a started command cannot keep the lock alive.
class FileLock {
public:
    // Creates the file when missing. ERROR_LOCK_VIOLATION when someone else holds the lock (another
    // process, or another handle of this one).
    static Result<FileLock> acquire(const std::wstring& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isHeld() const { return handle_ != nullptr; }
    void release();

private:
    explicit FileLock(void* handle)
        : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace kivo::win32
