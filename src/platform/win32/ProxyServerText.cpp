/*
 * Rebuilds the ProxyServer text. It splits the current value on semicolons, keeps the last http=
 * and https= entries exactly as written, replaces the entry for the requested kind, and joins the
 * two with the http entry first.
 */
#include "platform/win32/ProxyServerText.h"

#include <algorithm>
#include <cwctype>

namespace kivo::win32 {
namespace {

std::wstring trimmed(const std::wstring& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b]))
        ++b;
    while (e > b && std::iswspace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::wstring lower(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

} // namespace

std::wstring proxyServerWith(const std::wstring& current, ProxyKind kind, const std::wstring& host,
                             int port) {
    std::wstring http, https;
    std::size_t start = 0;
    // The <= lets the piece after the last semicolon be read, or the whole text when there is
    // none; find then returns npos, which is clamped to size.
    while (start <= current.size()) {
        const std::size_t end = std::min(current.find(L';', start), current.size());
        const std::wstring entry = trimmed(current.substr(start, end - start));
        // Entries without '=' (the one-server-for-all form) and entries for other protocols are
        // dropped; names match in any case, so "HTTP=x" is kept as written.
        if (const auto eq = entry.find(L'='); eq != std::wstring::npos) {
            const std::wstring name = lower(trimmed(entry.substr(0, eq)));
            if (name == L"http") http = entry;
            if (name == L"https") https = entry;
        }
        start = end + 1;
    }
    const std::wstring mine =
        std::wstring(kind == ProxyKind::Http ? L"http=" : L"https=") + host + L":" + std::to_wstring(port);
    (kind == ProxyKind::Http ? http : https) = mine;
    std::wstring joined = http;
    if (!https.empty()) joined += (joined.empty() ? L"" : L";") + https;
    return joined;
}

} // namespace kivo::win32
