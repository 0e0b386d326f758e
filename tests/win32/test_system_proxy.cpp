/*
 * Tests the system proxy adapter. It builds the ProxyServer text, writes the Internet Settings
 * registry values and the connection's WinINet options on set and clear, and brings a user's
 * earlier setting back from a capture. Checks go through the project's registry reader and also
 * through the reg tool under the names Windows uses. The last two tests swap in recording WinINet
 * calls so that the flags handed over can be seen at the call. All tests share the current user's
 * settings, so several first write or delete the values they depend on.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/ProxySettings.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <wininet.h>

using namespace kivo::win32;

namespace {

// A failed read and an absent value both become nullopt, so callers only see whether a value is
// present.
std::optional<RegistryValue> value(const wchar_t* name) {
    auto read = readInternetSetting(name);
    return read.ok() ? *read.value : std::nullopt;
}

std::wstring text(const wchar_t* name) {
    const auto v = value(name);
    // Absent and non-text values get distinct placeholder strings, so a failing CHECK shows which
    // case it met instead of an empty string.
    return v ? v->asText().value_or(L"(not text)") : L"(absent)";
}

// A user with a proxy of their own: a company proxy, a bypass list with non-ASCII names, a PAC
// address, the proxy switched on.
void installUserSetting() {
    ConnectionProxyOptions user;
    user.flags = kProxyTypeDirect | kProxyTypeProxy | kProxyTypeAutoProxyUrl;
    user.proxyServer = L"proxy.corp.example:8080";
    user.proxyBypass = L"*.stra\u00dfe.example;<local>";
    user.autoConfigUrl = L"http://wpad.corp.example/proxy.pac";
    // The same user setting is put both into the connection's options and into the registry
    // values, the two places that set and restore touch.
    applyConnectionProxy(user);
    writeInternetSetting(kProxyServer, RegistryValue::text(user.proxyServer));
    writeInternetSetting(kProxyEnable, RegistryValue::dword(1));
    writeInternetSetting(kProxyOverride, RegistryValue::text(user.proxyBypass));
    writeInternetSetting(kAutoConfigUrl, RegistryValue::text(user.autoConfigUrl));
}

} // namespace

TEST_CASE("the server text keeps one entry per kind and drops every other") {
    // Starting from empty gives only the new entry, written as kind=host:port.
    CHECK(proxyServerWith(L"", ProxyKind::Http, L"127.0.0.1", 7889) == L"http=127.0.0.1:7889");
    CHECK(proxyServerWith(L"http=127.0.0.1:7889", ProxyKind::Https, L"127.0.0.1", 7889) ==
          L"http=127.0.0.1:7889;https=127.0.0.1:7889");
    // A plain server with no kind= prefix is dropped, not kept beside the new entry.
    CHECK(proxyServerWith(L"proxy.corp:8080", ProxyKind::Http, L"127.0.0.1", 7889) == L"http=127.0.0.1:7889");
    // Worked example: ftp and socks are dropped, the HTTPS entry is kept with its own spelling and
    // its spaces trimmed, and the http entry comes before it.
    CHECK(proxyServerWith(L"ftp=f:21; HTTPS=old:1 ;socks=s:1080", ProxyKind::Http, L"127.0.0.1", 10000) ==
          L"http=127.0.0.1:10000;HTTPS=old:1");
}

TEST_CASE("set writes the registry values and the connection's options; clear takes them away") {
    // Starts from the user's own proxy, so set has to replace existing values rather than fill
    // empty ones.
    installUserSetting();
    REQUIRE(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889).ok());
    REQUIRE(setSystemProxy(ProxyKind::Https, L"127.0.0.1", 7889).ok());
    CHECK(text(kProxyServer) == L"http=127.0.0.1:7889;https=127.0.0.1:7889");
    CHECK(value(kProxyEnable) == RegistryValue::dword(1));
    const auto connection = queryConnectionProxy();
    REQUIRE(connection.ok());
    CHECK((connection.value->flags & kProxyTypeProxy) != 0);
    // Wine keeps no script flag, so this holds there whatever the set asks for; the case "set
    // hands Windows ..." below checks the flags at the call.
    CHECK((connection.value->flags & kProxyTypeAutoProxyUrl) == 0);

    REQUIRE(clearSystemProxy().ok());
    // Clear leaves ProxyEnable as the DWORD 0 but deletes ProxyServer outright.
    CHECK(value(kProxyEnable) == RegistryValue::dword(0));
    CHECK(!value(kProxyServer));
    const auto cleared = queryConnectionProxy();
    REQUIRE(cleared.ok());
    CHECK((cleared.value->flags & kProxyTypeProxy) == 0);
}

TEST_CASE("a bad port or host is refused before anything is written") {
    // A known value is written first so that it can show the refused calls changed nothing.
    writeInternetSetting(kProxyServer, RegistryValue::text(L"keep.me:1"));
    // Port 0, port 70000 (above 65535, the largest port) and an empty host are each refused with
    // ERROR_INVALID_PARAMETER.
    CHECK(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 0).error == ERROR_INVALID_PARAMETER);
    CHECK(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 70000).error == ERROR_INVALID_PARAMETER);
    CHECK(setSystemProxy(ProxyKind::Http, L"", 7889).error == ERROR_INVALID_PARAMETER);
    CHECK(text(kProxyServer) == L"keep.me:1");
}

TEST_CASE("the user's own setting comes back exactly after a connect and a disconnect") {
    installUserSetting();
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());
    // Taken before any change, the capture holds the non-ASCII bypass list and the script address
    // exactly as written.
    CHECK(saved.value->values.at(kProxyOverride) == RegistryValue::text(L"*.stra\u00dfe.example;<local>"));
    CHECK(saved.value->values.at(kAutoConfigUrl) ==
          RegistryValue::text(L"http://wpad.corp.example/proxy.pac"));

    // Mimics a connect and a disconnect that also touch the bypass and script values, so the
    // restore has to rewrite or recreate each value.
    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    setSystemProxy(ProxyKind::Https, L"127.0.0.1", 7889);
    writeInternetSetting(kProxyOverride, RegistryValue::text(L"<local>"));
    clearSystemProxy();
    deleteInternetSetting(kProxyOverride);
    deleteInternetSetting(kAutoConfigUrl);

    REQUIRE(restoreProxySettings(*saved.value).ok());
    const auto after = captureProxySettings();
    REQUIRE(after.ok());
    // Comparing a fresh capture with the saved one checks every captured value at once; the four
    // checks after it spell out the user's values.
    CHECK(after.value->values == saved.value->values);
    CHECK(text(kProxyServer) == L"proxy.corp.example:8080");
    CHECK(text(kProxyOverride) == L"*.stra\u00dfe.example;<local>");
    CHECK(value(kProxyEnable) == RegistryValue::dword(1));
    CHECK(text(kAutoConfigUrl) == L"http://wpad.corp.example/proxy.pac");
}

TEST_CASE("values that were absent are absent again after the restore") {
    // Deletes every captured name so that the capture records each one as absent.
    for (const auto& name : snapshotValueNames())
        deleteInternetSetting(name);
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());
    for (const auto& name : snapshotValueNames())
        CHECK(!saved.value->values.at(name));
    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    writeInternetSetting(kProxyOverride, RegistryValue::text(L"<local>"));
    // For a value that was absent, restore must delete what set and the test wrote there.
    REQUIRE(restoreProxySettings(*saved.value).ok());
    for (const auto& name : snapshotValueNames())
        CHECK(!value(name.c_str()));
}

TEST_CASE("running programs are told of the change") {
    Status refresh;
    // The call's own status is checked separately from the refresh's status, which comes back
    // through the out parameter.
    CHECK(announceProxyChange(&refresh).ok());
    // Windows takes the refresh without a handle; wine refuses it with "incorrect handle type".
    CHECK(refresh.ok() || refresh.error == ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

namespace {

// The key and value names as Windows spells them; wine's reg finds the values by these.
const std::wstring kInternetSettingsPath =
    L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Reads through the reg tool rather than the project's registry code, so a misspelt key or value
// name in the adapter shows up here.
std::optional<std::string> regValue(const std::wstring& name) {
    return kivo::test::regQueryValue(kInternetSettingsPath, name);
}

void regAdd(const std::wstring& name, const std::wstring& type, const std::wstring& data) {
    // The data is quoted so that values with spaces or semicolons stay one argument; /f makes reg
    // overwrite without asking.
    kivo::test::reg(L"add \"" + kInternetSettingsPath + L"\" /v " + name + L" /t " + type + L" /d \"" + data +
                    L"\" /f");
}

void regDelete(const std::wstring& name) {
    kivo::test::reg(L"delete \"" + kInternetSettingsPath + L"\" /v " + name + L" /f");
}

// Written out here instead of taken from the adapter's constants, so these tests check the
// spellings themselves.
const wchar_t* const kWindowsNames[] = {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"};

} // namespace

TEST_CASE("set and clear change the values reg finds under Internet Settings") {
    for (const auto* name : kWindowsNames)
        regDelete(name);
    REQUIRE(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889).ok());
    REQUIRE(setSystemProxy(ProxyKind::Https, L"127.0.0.1", 7889).ok());
    CHECK(regValue(L"ProxyServer") == "http=127.0.0.1:7889;https=127.0.0.1:7889");
    // reg prints a DWORD in hex, so the value 1 reads back as "0x1".
    CHECK(regValue(L"ProxyEnable") == "0x1");
    REQUIRE(clearSystemProxy().ok());
    CHECK(regValue(L"ProxyEnable") == "0x0");
    CHECK(!regValue(L"ProxyServer"));
}

TEST_CASE("the user's values written by reg come back by their Windows names after a connect") {
    regAdd(L"ProxyServer", L"REG_SZ", L"proxy.corp.example:8080");
    regAdd(L"ProxyEnable", L"REG_DWORD", L"1");
    regAdd(L"ProxyOverride", L"REG_SZ", L"*.corp.example;<local>");
    regAdd(L"AutoConfigURL", L"REG_SZ", L"http://wpad.corp.example/proxy.pac");
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());

    // What a connect and a disconnect do, the bypass entry through reg as the client writes it.
    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    regAdd(L"ProxyOverride", L"REG_SZ", L"<local>");
    clearSystemProxy();
    regDelete(L"ProxyOverride");
    regDelete(L"AutoConfigURL");

    REQUIRE(restoreProxySettings(*saved.value).ok());
    CHECK(regValue(L"ProxyServer") == "proxy.corp.example:8080");
    CHECK(regValue(L"ProxyEnable") == "0x1");
    CHECK(regValue(L"ProxyOverride") == "*.corp.example;<local>");
    CHECK(regValue(L"AutoConfigURL") == "http://wpad.corp.example/proxy.pac");
}

TEST_CASE("a bypass entry that was absent before the connect is taken away by the restore") {
    for (const auto* name : kWindowsNames)
        regDelete(name);
    // With all four values deleted the capture holds nothing, so the restore has to remove the
    // bypass entry written after it.
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());
    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    regAdd(L"ProxyOverride", L"REG_SZ", L"<local>");
    REQUIRE(regValue(L"ProxyOverride") == "<local>");
    REQUIRE(restoreProxySettings(*saved.value).ok());
    for (const auto* name : kWindowsNames)
        CHECK(!regValue(name));
}

namespace {

// The connection's options as handed to WinINet, call by call.
struct SeenOptions {
    // Each field stays empty unless its option was in the list, which tells a missing option apart
    // from an empty text.
    std::optional<unsigned long> flags;
    std::optional<std::wstring> server, bypass, script;
};
std::vector<SeenOptions> seenSets;

// A null text pointer becomes an empty string, so a server option handed over as null compares
// equal to L"".
std::wstring textOf(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

// Records what the cores hand Windows, then hands it to WinINet itself.
int recordSet(void* internet, unsigned long option, void* buffer, unsigned long length) {
    // Only the per-connection option is decoded; any other option is passed on without being
    // recorded.
    if (option == INTERNET_OPTION_PER_CONNECTION_OPTION && buffer) {
        const auto* list = static_cast<const INTERNET_PER_CONN_OPTION_LISTW*>(buffer);
        SeenOptions seen;
        // If an option appears twice in the list, the later entry overwrites the earlier one in
        // the record.
        for (DWORD i = 0; i < list->dwOptionCount; ++i) {
            const auto& o = list->pOptions[i];
            if (o.dwOption == INTERNET_PER_CONN_FLAGS) seen.flags = o.Value.dwValue;
            if (o.dwOption == INTERNET_PER_CONN_PROXY_SERVER) seen.server = textOf(o.Value.pszValue);
            if (o.dwOption == INTERNET_PER_CONN_PROXY_BYPASS) seen.bypass = textOf(o.Value.pszValue);
            if (o.dwOption == INTERNET_PER_CONN_AUTOCONFIG_URL) seen.script = textOf(o.Value.pszValue);
        }
        seenSets.push_back(seen);
    }
    // The call is passed on unchanged, so the real settings still change as they do in the other
    // tests.
    return winInetCalls().setOption(internet, option, buffer, length);
}

wchar_t* globalText(const std::wstring& text) {
    // Query answers hand out strings that the caller frees with GlobalFree, so the copy is made
    // with GlobalAlloc; GPTR gives zeroed fixed memory, and the extra wchar_t holds the
    // terminator.
    auto* copy = static_cast<wchar_t*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(wchar_t)));
    if (copy) CopyMemory(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

// Answers as Windows does for a user with a proxy script: the flag and the address are kept
// (wine drops both).
int answerWithScript(void*, unsigned long option, void* buffer, unsigned long*) {
    // Anything other than a per-connection query fails the way the API does, returning FALSE with
    // a last error set.
    if (option != INTERNET_OPTION_PER_CONNECTION_OPTION || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* list = static_cast<INTERNET_PER_CONN_OPTION_LISTW*>(buffer);
    // Each requested option is filled in place; an option not handled here keeps whatever the
    // caller put in it.
    for (DWORD i = 0; i < list->dwOptionCount; ++i) {
        auto& o = list->pOptions[i];
        if (o.dwOption == INTERNET_PER_CONN_FLAGS)
            o.Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY | PROXY_TYPE_AUTO_PROXY_URL;
        if (o.dwOption == INTERNET_PER_CONN_PROXY_SERVER)
            o.Value.pszValue = globalText(L"proxy.corp.example:8080");
        if (o.dwOption == INTERNET_PER_CONN_PROXY_BYPASS)
            o.Value.pszValue = globalText(L"*.corp.example;<local>");
        if (o.dwOption == INTERNET_PER_CONN_AUTOCONFIG_URL)
            o.Value.pszValue = globalText(L"http://wpad.corp.example/proxy.pac");
    }
    return TRUE;
}

} // namespace

// Windows prefers a proxy script to the proxy server, so a connect that left the script's flag on
// would route nothing through the core. Wine keeps neither the flag nor the address, so reading
// the options back shows nothing: the flags are checked where WinINet is called.
TEST_CASE("set hands Windows the proxy with the script switched off; clear hands it direct only") {
    // Removes the registry server text left by earlier tests before the set runs.
    deleteInternetSetting(kProxyServer);
    // Sets are recorded and then passed on; queries are answered as if the user had a proxy
    // script.
    const PerConnectionCalls calls{&recordSet, &answerWithScript};
    seenSets.clear();
    REQUIRE(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889, calls).ok());
    // One set call hands over exactly one per-connection option list.
    REQUIRE(seenSets.size() == 1);
    REQUIRE(seenSets[0].flags.has_value());
    CHECK((*seenSets[0].flags & PROXY_TYPE_AUTO_PROXY_URL) == 0);
    CHECK((*seenSets[0].flags & PROXY_TYPE_AUTO_DETECT) == 0);
    CHECK(*seenSets[0].flags == (PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY));
    CHECK(seenSets[0].server == L"http=127.0.0.1:7889");
    // The bypass list from the queried options is handed back unchanged.
    CHECK(seenSets[0].bypass == L"*.corp.example;<local>");

    seenSets.clear();
    REQUIRE(clearSystemProxy(calls).ok());
    REQUIRE(seenSets.size() == 1);
    // Clear hands over the direct flag alone, with an empty server text.
    CHECK(seenSets[0].flags == PROXY_TYPE_DIRECT);
    CHECK(seenSets[0].server == L"");
}

TEST_CASE("the restore hands Windows the user's script flag and address again") {
    const PerConnectionCalls calls{&recordSet, &answerWithScript};
    // The capture reads the scripted answer, so the saved state holds the script flag and its
    // address.
    const auto saved = captureProxySettings(calls);
    REQUIRE(saved.ok());
    seenSets.clear();
    // Its status is not needed: only what reaches the set call is checked.
    restoreProxySettings(*saved.value, calls);
    REQUIRE(seenSets.size() == 1);
    // The restore hands back exactly the flags and texts that the query answered with.
    CHECK(seenSets[0].flags == (PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY | PROXY_TYPE_AUTO_PROXY_URL));
    CHECK(seenSets[0].script == L"http://wpad.corp.example/proxy.pac");
    CHECK(seenSets[0].server == L"proxy.corp.example:8080");
    CHECK(seenSets[0].bypass == L"*.corp.example;<local>");
}
