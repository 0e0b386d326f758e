/*
 * Checks that decodeConsoleOutput reads a console tool's piped bytes in the OEM code page. It
 * checks fixed strings directly, and also runs end to end: it stores a non-ASCII bypass list under
 * a per-process key, lets reg.exe print it, and expects the decoded text to contain the list
 * unchanged.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/ConsoleText.h"
#include "platform/win32/Registry.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

// The process ID keeps the test key apart from other runs.
const std::wstring kKey = L"Software\\KivoVPN-test\\Console-" + std::to_wstring(GetCurrentProcessId());
// Non-ASCII letters, so decoding in the wrong code page changes the text.
const std::wstring kBypass = L"*.stra\u00dfe.example;caf\u00e9.local;\u00fcber.example;<local>";

// What a real console tool writes to a pipe: wine's own reg.exe, as the client runs it.
std::string regQueryOutput(const std::wstring& key, const std::wstring& value) {
    return runForOutput(L"reg.exe query \"HKCU\\" + key + L"\" /v " + value);
}

std::wstring decodedWith(unsigned codePage, const std::string& bytes) {
    // Sized to the byte count; if the conversion fails it returns 0, and the text comes back
    // empty.
    std::wstring text(bytes.size(), L'\0');
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                      static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

} // namespace

TEST_CASE("console text is read in the OEM code page") {
    CHECK(consoleCodePage() == GetOEMCP());
    CHECK(decodeConsoleOutput("") == L"");
    CHECK(decodeConsoleOutput("ProxyOverride    REG_SZ    <local>\r\n") ==
          L"ProxyOverride    REG_SZ    <local>\r\n");
    // The expected bytes hold only for code page 437, so other code pages skip this check.
    if (GetOEMCP() == 437) {
        // "über straße café" as code page 437 writes it.
        CHECK(decodeConsoleOutput("\x81"
                                  "ber stra\xe1"
                                  "e caf\x82") == L"\u00fcber stra\u00dfe caf\u00e9");
    }
}

TEST_CASE("a non-ASCII bypass list that reg prints reads back as it was stored") {
    REQUIRE(writeUserValue(kKey, L"ProxyOverride", RegistryValue::text(kBypass)).ok());
    const std::string output = regQueryOutput(kKey, L"ProxyOverride");
    // Empty output means reg.exe did not run or printed nothing.
    REQUIRE(!output.empty());
    const std::wstring text = decodeConsoleOutput(output);
    CHECK(text.find(L"REG_SZ    " + kBypass) != std::wstring::npos);
    std::printf("  reg printed: %s\n", narrow(text).c_str());
    // Read in the ANSI code page, as before, the same bytes give another text.
    if (GetOEMCP() != GetACP()) CHECK(decodedWith(CP_ACP, output).find(kBypass) == std::wstring::npos);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey.c_str());
}
