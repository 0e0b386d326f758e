#include "Check.h"
#include "Helper.h"
#include "platform/win32/FileLock.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

// The helper's first line of output.
std::string helperLine(const std::wstring& arguments, DWORD* exitCode) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &sa, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + helperPath() + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0)
            out.append(buffer, n);
        WaitForSingleObject(pi.hProcess, 30000);
        GetExitCodeProcess(pi.hProcess, exitCode);
        closeProcess(pi);
    }
    CloseHandle(read);
    return out;
}

} // namespace

TEST_CASE("a second lock on the same file is refused, in this process and in another") {
    const std::wstring path = scratchFolder(L"lock") + L"kivovpn.lock";
    auto first = FileLock::acquire(path);
    REQUIRE(first.ok());
    CHECK(first.value->isHeld());

    const auto second = FileLock::acquire(path);
    CHECK(!second.ok());
    CHECK(second.error == ERROR_LOCK_VIOLATION);

    DWORD code = 0;
    const std::string said = helperLine(L"lock \"" + path + L"\" 0", &code);
    CHECK(said.rfind("refused 33", 0) == 0); // ERROR_LOCK_VIOLATION
    CHECK(code == 3);

    first.value->release();
    CHECK(!first.value->isHeld());
    auto again = FileLock::acquire(path);
    CHECK(again.ok());
}

TEST_CASE("the lock ends with the process that held it") {
    const std::wstring path = scratchFolder(L"lock-end") + L"kivovpn.lock";
    DWORD code = 1;
    const std::string said = helperLine(L"lock \"" + path + L"\" 0", &code);
    CHECK(said.rfind("locked", 0) == 0);
    CHECK(code == 0);
    CHECK(FileLock::acquire(path).ok());
}

TEST_CASE("a lock in a folder that does not exist fails with the system's code") {
    const auto lock = FileLock::acquire(L"C:\\no-such-folder-kivo\\x\\kivovpn.lock");
    CHECK(!lock.ok());
    CHECK(lock.error == ERROR_PATH_NOT_FOUND);
}
