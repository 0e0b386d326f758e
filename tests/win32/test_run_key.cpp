/*
 * Tests registering, finding and removing a per-user Run value, both through the project's
 * registry reader and through the reg tool at the key path Windows reads at login. Every test uses
 * a value name that contains this process's id, so separate runs use separate names. Tests that
 * write a value remove it again.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/Registry.h"
#include "platform/win32/RunKey.h"

#include <windows.h>

using namespace kivo::win32;

namespace {
const std::wstring kApp = L"KivoVPN-test-" + std::to_wstring(GetCurrentProcessId());
}

TEST_CASE("the Run value holds the quoted path, and is found and removed") {
    const std::wstring exe = L"C:/Program Files/KivoVPN/KivoVPN.exe";
    REQUIRE(registerRunAtLogin(kApp, exe).ok());
    const auto stored = readUserValue(kRunSubKey, kApp);
    REQUIRE(stored.ok() && *stored.value);
    CHECK((*stored.value)->type == REG_SZ);
    // The stored text has its forward slashes turned into backslashes and the whole path wrapped
    // in double quotes.
    CHECK((*stored.value)->asText() == L"\"C:\\Program Files\\KivoVPN\\KivoVPN.exe\"");

    // Matching ignores case and the quotes: a mixed-case spelling of the same path counts as
    // registered, while a different folder holding a file of the same name does not.
    const auto found = isRegisteredRunAtLogin(kApp, L"c:\\program files\\kivovpn\\KIVOVPN.EXE");
    REQUIRE(found.ok());
    CHECK(*found.value);
    const auto other = isRegisteredRunAtLogin(kApp, L"C:\\Program Files\\Other\\KivoVPN.exe");
    REQUIRE(other.ok());
    CHECK(!*other.value);

    REQUIRE(unregisterRunAtLogin(kApp).ok());
    const auto gone = readUserValue(kRunSubKey, kApp);
    REQUIRE(gone.ok());
    CHECK(!*gone.value);
    const auto notFound = isRegisteredRunAtLogin(kApp, exe);
    REQUIRE(notFound.ok());
    CHECK(!*notFound.value);
    CHECK(unregisterRunAtLogin(kApp).ok()); // removing twice is fine
}

TEST_CASE("an unquoted value written by someone else still counts as ours") {
    REQUIRE(writeUserValue(kRunSubKey, kApp, RegistryValue::text(L"C:\\Apps\\KivoVPN.exe")).ok());
    const auto found = isRegisteredRunAtLogin(kApp, L"C:\\Apps\\KivoVPN.exe");
    REQUIRE(found.ok());
    CHECK(*found.value);
    unregisterRunAtLogin(kApp);
}

TEST_CASE("a path with a quote or an empty name is refused and nothing is written") {
    // A quote inside the path could end the stored quoting early and turn the rest into arguments,
    // so such a path is refused, as is an empty value name, both with ERROR_INVALID_PARAMETER.
    CHECK(registerRunAtLogin(kApp, L"C:\\a\" --evil \"b.exe").error == ERROR_INVALID_PARAMETER);
    CHECK(registerRunAtLogin(L"", L"C:\\a.exe").error == ERROR_INVALID_PARAMETER);
    const auto stored = readUserValue(kRunSubKey, kApp);
    REQUIRE(stored.ok());
    // Neither refused call left a value under the test's name.
    CHECK(!*stored.value);
}

namespace {
// Where Windows looks for the programs to start at login, as it spells the key.
const std::wstring kRunPath = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
} // namespace

TEST_CASE("reg finds the Run value under the key Windows reads at login, and not after removal") {
    REQUIRE(registerRunAtLogin(kApp, L"C:\\Program Files\\KivoVPN\\KivoVPN.exe").ok());
    CHECK(kivo::test::regQueryValue(kRunPath, kApp) == "\"C:\\Program Files\\KivoVPN\\KivoVPN.exe\"");
    REQUIRE(unregisterRunAtLogin(kApp).ok());
    CHECK(!kivo::test::regQueryValue(kRunPath, kApp));
}

TEST_CASE("a Run value that reg wrote is found and removed") {
    // Writes the value unquoted through reg, as another program might, so lookup and removal are
    // checked on data the adapter did not write.
    kivo::test::reg(L"add \"" + kRunPath + L"\" /v " + kApp + L" /t REG_SZ /d C:\\Apps\\KivoVPN.exe /f");
    REQUIRE(kivo::test::regQueryValue(kRunPath, kApp) == "C:\\Apps\\KivoVPN.exe");
    const auto found = isRegisteredRunAtLogin(kApp, L"C:\\Apps\\KivoVPN.exe");
    REQUIRE(found.ok());
    CHECK(*found.value);
    REQUIRE(unregisterRunAtLogin(kApp).ok());
    CHECK(!kivo::test::regQueryValue(kRunPath, kApp));
}
