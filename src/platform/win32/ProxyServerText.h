#pragma once

// Portable: no Windows header, compiled on every platform (the stand-in uses it too).

#include <string>

namespace kivo::win32 {

enum class ProxyKind { Http, Https };

// The ProxyServer text after pointing one kind at host:port: "http=127.0.0.1:7889;https=...".
// Entries of other protocols and the one-server-for-all form are dropped.
std::wstring proxyServerWith(const std::wstring& current, ProxyKind kind, const std::wstring& host, int port);

} // namespace kivo::win32
