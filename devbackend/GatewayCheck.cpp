/*
 * Recomputes the two gateway signatures of a captured request and compares them with the signature
 * the client sent. Each check parses the single Authorization header with a regex, matches the key
 * id and the algorithm or credential scope, and holds the date header within kMaxSkew of now. It
 * then builds the canonical text its scheme defines from headers, method, path, query and body,
 * HMACs that text with the key's secret, and compares the result in constant time. The result is
 * empty on success; otherwise the first failing step names the refusal.
 */
#include "GatewayCheck.h"

#include "DevCrypto.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <regex>
#include <sstream>

namespace devbackend {
namespace {
// Both checks refuse a date more than 900 seconds, in either direction, from now.
constexpr std::time_t kMaxSkew = 15 * 60;

// Drops leading and trailing spaces and tabs and turns each inner run of them into one space, so "
// a \t b  " gives "a b". A pending space is written only before a following character, which is
// why trailing blanks vanish.
std::string trimCollapse(const std::string& v) {
    std::string out;
    bool space = false;
    for (char c : v) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Applies std::toupper byte by byte. The unsigned char cast keeps bytes above 0x7F within
// toupper's defined input.
std::string toUpper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keeps empty fields: "a;;b" gives three parts, and an empty string gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Parses the RFC 1123 form under the classic locale, so day and month names are read in English.
// timegm reads the fields as UTC. The parsed weekday does not affect the result, and -1 signals
// failure.
std::time_t parseHttpDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
    if (in.fail()) return -1;
    return timegm(&tm);
}

// The size check of 16 also rejects text that has extra characters after the parsed fields, which
// get_time would leave unread.
std::time_t parseAmzDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y%m%dT%H%M%SZ");
    if (in.fail() || text.size() != 16) return -1;
    return timegm(&tm);
}
} // namespace

// Returns every value stored under exactly this name, in insertion order. Lookups are exact, so
// the caller must pass a lower-case name.
std::vector<std::string> headerValues(const SeenRequest& r, const std::string& lowerName) {
    std::vector<std::string> out;
    auto [b, e] = r.headers.equal_range(lowerName);
    for (auto it = b; it != e; ++it)
        out.push_back(it->second);
    return out;
}

// The text to sign is the signed header lines, then method, Accept, Content-Type, Content-MD5, and
// the path with its query, each on its own line. The expected signature is the standard Base64 of
// the HMAC-SHA1 of that text under keySecret.
std::string checkKeyPairSignature(const SeenRequest& request, const KeyPair& key, std::time_t now) {
    const auto auth = headerValues(request, "authorization");
    // Zero Authorization headers and several of them are both refused.
    if (auth.size() != 1) return "missing Authorization";
    static const std::regex shape(
        R"re(^hmac id="([^"]*)", algorithm="([^"]*)", headers="([^"]*)", signature="([^"]*)"$)re");
    std::smatch m;
    if (!std::regex_match(auth[0], m, shape)) return "malformed Authorization";
    // An empty configured keyId refuses every request, even one whose id is also empty.
    if (key.keyId.empty() || m[1].str() != key.keyId) return "unknown key id";
    if (m[2].str() != "hmac-sha1") return "unsupported algorithm";
    // Only this exact list in this order is accepted, so the loop below always signs host,
    // user-agent and x-date.
    if (m[3].str() != "host user-agent x-date") return "unexpected signed header list";

    const auto date = headerValues(request, "x-date");
    if (date.size() != 1) return "missing x-date";
    const std::time_t at = parseHttpDate(date[0]);
    if (at < 0) return "malformed x-date";
    // Uses the absolute difference, so a future date has the same bound as a past one. For
    // example, a date 16 minutes old gives 960 > 900 and is refused.
    if (std::llabs(static_cast<long long>(now - at)) > kMaxSkew) return "x-date too far from now";

    std::string lines;
    for (const std::string& name : split(m[3].str(), ' ')) {
        const auto values = headerValues(request, name);
        if (values.size() != 1) return "missing signed header " + name;
        if (!lines.empty()) lines += '\n';
        // Each line is the lower-case name, a colon and a space, then the raw value, in the form
        // "x-date: <value>".
        lines += name + ": " + values[0];
    }
    const std::string method = toUpper(request.method);
    // Returns the first value of an optional header, or an empty string. An absent header still
    // leaves its empty line in the text to sign.
    auto one = [&](const char* name) {
        auto v = headerValues(request, name);
        return v.empty() ? std::string() : v[0];
    };
    std::string contentMd5;
    // Content-MD5 is the standard Base64 of the lower-case hex text of the body's MD5, so 32 hex
    // characters become 44 Base64 characters. A GET request or an empty body leaves this line
    // empty.
    if (method != "GET" && !request.body.empty()) contentMd5 = base64Encode(toHex(md5(request.body)), false);

    std::string path = request.rawPath;
    // Every occurrence of the 8-character segment "/release" is cut from the path before signing,
    // wherever it appears.
    for (size_t pos; (pos = path.find("/release")) != std::string::npos;)
        path.erase(pos, 8);
    // std::map orders the parameter names, and the values of a repeated name are sorted among
    // themselves. A parameter with an empty value, or without '=', is signed as its bare name. For
    // example, "b=2&a=&a=1" gives "a&a=1&b=2".
    std::map<std::string, std::vector<std::string>> byName;
    if (!request.rawQuery.empty()) {
        for (const std::string& item : split(request.rawQuery, '&')) {
            const auto eq = item.find('=');
            byName[item.substr(0, eq)].push_back(eq == std::string::npos ? std::string()
                                                                         : item.substr(eq + 1));
        }
    }
    std::string query;
    for (auto& [name, values] : byName) {
        std::sort(values.begin(), values.end());
        for (const auto& v : values) {
            if (!query.empty()) query += '&';
            query += v.empty() ? name : name + "=" + v;
        }
    }
    if (!query.empty()) path += "?" + query;

    // Percent-decoding is applied after the path and query are joined, so the signed text holds
    // the decoded characters of both.
    const std::string toSign = lines + "\n" + method + "\n" + one("accept") + "\n" + one("content-type") +
                               "\n" + contentMd5 + "\n" + percentDecode(path);
    const std::string expected = base64Encode(hmacSha1(key.keySecret, toSign), false);
    if (!equalConstantTime(expected, m[4].str())) return "signature mismatch";
    return {};
}

// Follows the signature-version-4 recipe. A canonical request is hashed into a string to sign
// together with the credential scope. That string is then HMAC-SHA256'd under a key derived from
// the secret by date, region, service and "aws4_request".
std::string checkSigV4Signature(const SeenRequest& request, const SigV4Key& key, std::time_t now) {
    const auto auth = headerValues(request, "authorization");
    if (auth.size() != 1) return "missing Authorization";
    // A space after each comma is optional. The signature must be 64 lower-case hex digits, and
    // signed header names may hold only lower-case letters, digits, ';' and '-'.
    static const std::regex shape(
        R"re(^AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/([^/]+)/aws4_request, ?SignedHeaders=([a-z0-9;\-]+), ?Signature=([0-9a-f]{64})$)re");
    std::smatch m;
    if (!std::regex_match(auth[0], m, shape)) return "malformed Authorization";
    if (m[1].str() != key.accessKeyId) return "unknown access key";
    if (m[3].str() != key.region || m[4].str() != key.service) return "wrong credential scope";
    const auto dates = headerValues(request, "x-amz-date");
    if (dates.size() != 1) return "missing X-Amz-Date";
    const std::time_t at = parseAmzDate(dates[0]);
    if (at < 0) return "malformed X-Amz-Date";
    // The first 8 characters of X-Amz-Date must equal the 8-digit date in the credential scope.
    if (dates[0].substr(0, 8) != m[2].str()) return "date does not match the scope";
    if (std::llabs(static_cast<long long>(now - at)) > kMaxSkew) return "X-Amz-Date too far from now";

    const auto signedNames = split(m[5].str(), ';');
    if (std::find(signedNames.begin(), signedNames.end(), "host") == signedNames.end())
        return "host not signed";
    std::string canonicalHeaders;
    // Headers are emitted in the order the client listed them. Several values of one name are
    // trimmed one by one and then joined with commas.
    for (const std::string& name : signedNames) {
        const auto values = headerValues(request, name);
        if (values.empty()) return "missing signed header " + name;
        std::string joined;
        for (const auto& v : values)
            joined += (joined.empty() ? "" : ",") + trimCollapse(v);
        canonicalHeaders += name + ":" + joined + "\n";
    }
    // Each name and value is decoded, then re-encoded with upper-case hex and '/' escaped, so
    // "%2f" and "/" both become "%2F". A missing '=' gives an empty value, and empty items such as
    // those from "&&" are skipped. Pairs sort by name, then by value.
    std::vector<std::pair<std::string, std::string>> params;
    if (!request.rawQuery.empty()) {
        for (const std::string& item : split(request.rawQuery, '&')) {
            if (item.empty()) continue;
            const auto eq = item.find('=');
            params.emplace_back(
                uriEncode(percentDecode(item.substr(0, eq)), false),
                uriEncode(eq == std::string::npos ? "" : percentDecode(item.substr(eq + 1)), false));
        }
    }
    std::sort(params.begin(), params.end());
    std::string query;
    for (const auto& [n, v] : params)
        query += (query.empty() ? "" : "&") + n + "=" + v;

    // An empty path becomes "/". Any other path is encoded with '/' kept, so an already-encoded
    // "%20" becomes "%2520". The payload hash is the SHA-256 of the whole body, even when the body
    // is empty.
    const std::string canonical =
        toUpper(request.method) + "\n" + (request.rawPath.empty() ? "/" : uriEncode(request.rawPath, true)) +
        "\n" + query + "\n" + canonicalHeaders + "\n" + m[5].str() + "\n" + toHex(sha256(request.body));
    const std::string scope = m[2].str() + "/" + key.region + "/" + key.service + "/aws4_request";
    const std::string toSign =
        "AWS4-HMAC-SHA256\n" + dates[0] + "\n" + scope + "\n" + toHex(sha256(canonical));
    // "AWS4" plus the secret keys the HMAC of the date. Each result then keys the next HMAC, over
    // the region, the service and the terminator in turn.
    std::string k = hmacSha256("AWS4" + key.secretKey, m[2].str());
    k = hmacSha256(k, key.region);
    k = hmacSha256(k, key.service);
    k = hmacSha256(k, "aws4_request");
    // The comparison is made in lower-case hex, the only form the regex admits for the signature.
    if (!equalConstantTime(toHex(hmacSha256(k, toSign)), m[6].str())) return "signature mismatch";
    return {};
}

} // namespace devbackend
