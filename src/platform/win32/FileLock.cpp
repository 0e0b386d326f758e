/*
 * Takes an exclusive lock over a whole file without ever waiting for it. acquire opens the file,
 * creating it if needed, and then locks its full byte range. The FileLock owns the handle; release
 * unlocks and closes it, and the destructor and move assignment both go through release.
 */
#include "platform/win32/FileLock.h"

#include <windows.h>

namespace kivo::win32 {

Result<FileLock> FileLock::acquire(const std::wstring& path) {
    // Others may open the file (to read who holds it); only the lock is exclusive.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result<FileLock>::failure(GetLastError());
    OVERLAPPED whole{};
    // Offset zero with a length of MAXDWORD:MAXDWORD covers every possible byte; FAIL_IMMEDIATELY
    // makes a held lock fail at once instead of blocking.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = GetLastError();
        // The handle is closed on failure, so no unlocked handle is left open.
        CloseHandle(h);
        return Result<FileLock>::failure(code);
    }
    return Result<FileLock>::success(FileLock(h));
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_) {
    other.handle_ = nullptr;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held here is dropped before the other's is taken over.
        release();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (!handle_) return;
    OVERLAPPED whole{};
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_);
    handle_ = nullptr;
}

} // namespace kivo::win32
