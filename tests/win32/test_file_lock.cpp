/*
 * Tests the exclusive file lock: while a path is held, a second acquire fails with
 * ERROR_LOCK_VIOLATION both in this process and in the helper program run with its lock command.
 * Releasing the lock, or the end of the process that held it, lets the path be locked again, and a
 * folder that does not exist gives the system's path error.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/FileLock.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

// The helper's output.
std::string helperLine(const std::wstring& arguments, DWORD* exitCode) {
    // The helper's path is wrapped in quotes so that a folder with spaces stays one argument; the
    // arguments follow unquoted, so any path among them must bring its own quotes.
    return runForOutput(L"\"" + helperPath() + L"\" " + arguments, exitCode);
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
    // rfind from position 0 can match only at the very start, so this checks that the output
    // begins with the text.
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
    // The helper's output and exit code have already been read, so its process has ended; success
    // here means its lock went with it.
    CHECK(FileLock::acquire(path).ok());
}

TEST_CASE("a lock in a folder that does not exist fails with the system's code") {
    const auto lock = FileLock::acquire(L"C:\\no-such-folder-kivo\\x\\kivovpn.lock");
    CHECK(!lock.ok());
    CHECK(lock.error == ERROR_PATH_NOT_FOUND);
}
