#include "Check.h"
#include "Helper.h"
#include "platform/win32/ShellOpen.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

bool appears(const std::wstring& path) {
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(100);
    }
    return false;
}

} // namespace

TEST_CASE("a program opened through the shell runs with its parameters") {
    const std::wstring marker = scratchFolder(L"shell") + L"opened.txt";
    const Status opened = shellOpen(helperPath(), L"touch \"" + marker + L"\"");
    CHECK(opened.ok());
    CHECK(appears(marker));
}

TEST_CASE("a file that is not there is the shell's failure, not a success") {
    // The shell answers with a small number, not 0: taking any nonzero answer for success would
    // report a missing installer as started.
    const Status missing = shellOpen(scratchFolder(L"shell-missing") + L"KivoVPN_latest.exe");
    CHECK(!missing.ok());
    CHECK(missing.error == ERROR_FILE_NOT_FOUND || missing.error == ERROR_PATH_NOT_FOUND);
    CHECK(!shellOpen(L"").ok());
}

TEST_CASE("the installer's open answers the shell's handle: above 32 opened, 32 or less its error") {
    // The helper started without parameters ends at once; its start is what the answer tells.
    CHECK(shellExecuteOpen(helperPath()) > 32);
    const std::intptr_t missing =
        shellExecuteOpen(scratchFolder(L"shell-handle-missing") + L"KivoVPN_latest.exe");
    CHECK(missing > 0 && missing <= 32);
    CHECK(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND);
    CHECK(shellExecuteOpen(L"") <= 32);
}
