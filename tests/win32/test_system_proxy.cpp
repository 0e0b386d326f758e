#include "Check.h"
#include "platform/win32/ProxySettings.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <wininet.h>

using namespace kivo::win32;

namespace {

std::optional<RegistryValue> value(const wchar_t* name) {
    auto read = readInternetSetting(name);
    return read.ok() ? *read.value : std::nullopt;
}

std::wstring text(const wchar_t* name) {
    const auto v = value(name);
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
    applyConnectionProxy(user);
    writeInternetSetting(kProxyServer, RegistryValue::text(user.proxyServer));
    writeInternetSetting(kProxyEnable, RegistryValue::dword(1));
    writeInternetSetting(kProxyOverride, RegistryValue::text(user.proxyBypass));
    writeInternetSetting(kAutoConfigUrl, RegistryValue::text(user.autoConfigUrl));
}

} // namespace

TEST_CASE("the server text keeps one entry per kind and drops every other") {
    CHECK(proxyServerWith(L"", ProxyKind::Http, L"127.0.0.1", 7889) == L"http=127.0.0.1:7889");
    CHECK(proxyServerWith(L"http=127.0.0.1:7889", ProxyKind::Https, L"127.0.0.1", 7889) ==
          L"http=127.0.0.1:7889;https=127.0.0.1:7889");
    CHECK(proxyServerWith(L"proxy.corp:8080", ProxyKind::Http, L"127.0.0.1", 7889) == L"http=127.0.0.1:7889");
    CHECK(proxyServerWith(L"ftp=f:21; HTTPS=old:1 ;socks=s:1080", ProxyKind::Http, L"127.0.0.1", 10000) ==
          L"http=127.0.0.1:10000;HTTPS=old:1");
}

TEST_CASE("set writes the registry values and the connection's options; clear takes them away") {
    installUserSetting();
    REQUIRE(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889).ok());
    REQUIRE(setSystemProxy(ProxyKind::Https, L"127.0.0.1", 7889).ok());
    CHECK(text(kProxyServer) == L"http=127.0.0.1:7889;https=127.0.0.1:7889");
    CHECK(value(kProxyEnable) == RegistryValue::dword(1));
    const auto connection = queryConnectionProxy();
    REQUIRE(connection.ok());
    CHECK((connection.value->flags & kProxyTypeProxy) != 0);
    CHECK((connection.value->flags & kProxyTypeAutoProxyUrl) == 0);

    REQUIRE(clearSystemProxy().ok());
    CHECK(value(kProxyEnable) == RegistryValue::dword(0));
    CHECK(!value(kProxyServer));
    const auto cleared = queryConnectionProxy();
    REQUIRE(cleared.ok());
    CHECK((cleared.value->flags & kProxyTypeProxy) == 0);
}

TEST_CASE("a bad port or host is refused before anything is written") {
    writeInternetSetting(kProxyServer, RegistryValue::text(L"keep.me:1"));
    CHECK(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 0).error == ERROR_INVALID_PARAMETER);
    CHECK(setSystemProxy(ProxyKind::Http, L"127.0.0.1", 70000).error == ERROR_INVALID_PARAMETER);
    CHECK(setSystemProxy(ProxyKind::Http, L"", 7889).error == ERROR_INVALID_PARAMETER);
    CHECK(text(kProxyServer) == L"keep.me:1");
}

TEST_CASE("the user's own setting comes back exactly after a connect and a disconnect") {
    installUserSetting();
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());
    CHECK(saved.value->values.at(kProxyOverride) == RegistryValue::text(L"*.stra\u00dfe.example;<local>"));
    CHECK(saved.value->values.at(kAutoConfigUrl) ==
          RegistryValue::text(L"http://wpad.corp.example/proxy.pac"));

    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    setSystemProxy(ProxyKind::Https, L"127.0.0.1", 7889);
    writeInternetSetting(kProxyOverride, RegistryValue::text(L"<local>"));
    clearSystemProxy();
    deleteInternetSetting(kProxyOverride);
    deleteInternetSetting(kAutoConfigUrl);

    REQUIRE(restoreProxySettings(*saved.value).ok());
    const auto after = captureProxySettings();
    REQUIRE(after.ok());
    CHECK(after.value->values == saved.value->values);
    CHECK(text(kProxyServer) == L"proxy.corp.example:8080");
    CHECK(text(kProxyOverride) == L"*.stra\u00dfe.example;<local>");
    CHECK(value(kProxyEnable) == RegistryValue::dword(1));
    CHECK(text(kAutoConfigUrl) == L"http://wpad.corp.example/proxy.pac");
}

TEST_CASE("values that were absent are absent again after the restore") {
    for (const auto& name : snapshotValueNames())
        deleteInternetSetting(name);
    const auto saved = captureProxySettings();
    REQUIRE(saved.ok());
    for (const auto& name : snapshotValueNames())
        CHECK(!saved.value->values.at(name));
    setSystemProxy(ProxyKind::Http, L"127.0.0.1", 7889);
    writeInternetSetting(kProxyOverride, RegistryValue::text(L"<local>"));
    REQUIRE(restoreProxySettings(*saved.value).ok());
    for (const auto& name : snapshotValueNames())
        CHECK(!value(name.c_str()));
}

TEST_CASE("running programs are told of the change") {
    Status refresh;
    CHECK(announceProxyChange(&refresh).ok());
    // Windows takes the refresh without a handle; wine refuses it with "incorrect handle type".
    CHECK(refresh.ok() || refresh.error == ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}
