// The child process of the tests:
//   sleep <ms>           sleeps, then exits 0
//   lock <path> <ms>     takes the instance lock on <path>, prints "locked" or "refused <code>",
//                        holds it for <ms>, exits 0 (3 when refused)
//   touch <path>         creates <path> and exits 0

#include "platform/win32/FileLock.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"sleep" && argc >= 3) {
        Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"lock" && argc >= 4) {
        auto lock = kivo::win32::FileLock::acquire(argv[2]);
        if (!lock.ok()) {
            std::printf("refused %lu\n", lock.error);
            std::fflush(stdout);
            return 3;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
        return 0;
    }
    if (mode == L"touch" && argc >= 3) {
        HANDLE h =
            CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 4;
        CloseHandle(h);
        return 0;
    }
    return 2;
}
