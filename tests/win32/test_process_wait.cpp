/*
 * Tests the process helpers against a child started from the helper program. The child's image
 * path is the helper's file, and a short wait on a running child reports that it has not ended. A
 * long wait returns as soon as the child is killed or exits on its own, and invalid ids fail. Each
 * test ends or closes its child through the PROCESS_INFORMATION handles, while the ProcessHandle
 * under test is a second handle opened by id.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/ProcessWait.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

// Compares ordinally with case ignored (TRUE), because Windows paths differ only in case between
// spellings; -1 lets each string run to its terminator.
bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

TEST_CASE("a child's image name is its executable") {
    PROCESS_INFORMATION child = startHelper(L"sleep 60000");
    REQUIRE(child.hProcess);
    const auto image = processImagePath(child.dwProcessId);
    REQUIRE(image.ok());
    CHECK(samePath(*image.value, helperPath()));
    TerminateProcess(child.hProcess, 0);
    // Waits for the kill to take effect before closeProcess drops the handles, so the child is
    // gone when the test ends.
    WaitForSingleObject(child.hProcess, 30000);
    closeProcess(child);
}

TEST_CASE("the wait ends when the process ends, not when the time runs out") {
    PROCESS_INFORMATION child = startHelper(L"sleep 60000");
    REQUIRE(child.hProcess);
    auto process = ProcessHandle::open(child.dwProcessId);
    REQUIRE(process.ok());
    const auto early = process.value->waitForEnd(50);
    REQUIRE(early.ok());
    CHECK(!*early.value);
    CHECK(process.value->hasEnded().value == false);

    // Ended from outside, as taskkill does; a handle of its parent stays open meanwhile.
    TerminateProcess(child.hProcess, 1);
    const ULONGLONG before = GetTickCount64();
    const auto ended = process.value->waitForEnd(120000);
    REQUIRE(ended.ok());
    CHECK(*ended.value);
    // This is far below the 120000 ms limit, so the wait returned because the process ended, not
    // because the timeout ran out.
    CHECK(GetTickCount64() - before < 60000);
    CHECK(process.value->hasEnded().value == true);
    closeProcess(child);
}

TEST_CASE("a process that ends by itself is seen ending") {
    PROCESS_INFORMATION child = startHelper(L"sleep 200");
    REQUIRE(child.hProcess);
    auto process = ProcessHandle::open(child.dwProcessId);
    REQUIRE(process.ok());
    // The child's own handles are closed first, so only the ProcessHandle is left watching; the
    // 200 ms sleep ends the child by itself.
    closeProcess(child);
    const auto ended = process.value->waitForEnd(120000);
    REQUIRE(ended.ok());
    CHECK(*ended.value);
}

TEST_CASE("no process, or process id 0, gives an error") {
    CHECK(!ProcessHandle::open(0).ok());
    CHECK(!processImagePath(0).ok());
    CHECK(!processImagePath(0x7ffffff0).ok());
    // The code the adapter takes for "no such process" (any other refusal is not an end).
    CHECK(ProcessHandle::open(0x7ffffff0).error == ERROR_INVALID_PARAMETER);
}

TEST_CASE("the own process id is the system's") {
    CHECK(currentProcessId() == GetCurrentProcessId());
    const auto own = processImagePath(currentProcessId());
    REQUIRE(own.ok());
    CHECK(samePath(*own.value, programFolder() + L"win32_process_wait.exe"));
}
