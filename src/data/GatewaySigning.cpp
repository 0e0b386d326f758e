/*
 * Signs outgoing requests in two ways: a key-pair HMAC-SHA1 scheme for the gateway, and AWS
 * Signature Version 4. The key-pair path sets fixed headers, sorts them and builds a
 * newline-joined text from three header lines, the method, accept, content-type, a body digest and
 * a normalized path with query, then signs that text into an Authorization header. The SigV4 path
 * fills in missing Host, date and token headers, builds the canonical request and the string to
 * sign, derives the dated signing key and appends the Authorization header. Header lookups and
 * replacements ignore the case of names.
 */
#include "data/GatewaySigning.h"

#include "base/Clock.h"
#include "base/Crypto.h"

#include <QMap>
#include <QUrlQuery>
#include <algorithm>
#include <map>

namespace kivo {
namespace {
bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// RFC 3986 unreserved characters stay, everything else is %XX in upper case.
QByteArray uriEncode(const QByteArray& in, bool keepSlash) {
    QByteArray out;
    out.reserve(in.size() * 3);
    static const char* hex = "0123456789ABCDEF";
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        // Example: "a b/c" becomes "a%20b/c" when keepSlash is set and "a%20b%2Fc" when it is not.
        if (unreserved || (keepSlash && c == '/')) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QByteArray amzDate(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}
} // namespace

std::optional<QByteArray> headerValue(const HeaderList& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers) {
        // The first header whose name matches wins.
        if (sameName(n, name)) return v;
    }
    return std::nullopt;
}

void setHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value) {
    // Every case-insensitive match is dropped before appending, so the header ends up once, at the
    // end of the list.
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
    headers.emplace_back(name, value);
}

// ---- key-pair ----

QString gatewayDateText(const QDateTime& time) {
    // Fixed English names: the gateway parses this text, so the user's locale must not reach it.
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // QDate::dayOfWeek runs from 1 for Monday to 7, which matches days[0..6]; months are 1 to 12
    // likewise.
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", days[d.dayOfWeek() - 1], d.day(),
                             months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second());
}

QByteArray keyPairPathLine(const QUrl& url) {
    QString path = url.path(QUrl::FullyEncoded);
    // Every occurrence of "/release" is removed, not just a leading one.
    path.remove(QStringLiteral("/release"));
    const QUrlQuery query(url);
    QMap<QString, QStringList> byName; // QMap keeps the names sorted by character code
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded))
        byName[name].append(value);
    QStringList items;
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        QStringList values = it.value();
        std::sort(values.begin(), values.end());
        // Example: "/release/v1/x?b=2&a=&a=1" gives "/v1/x?a&a=1&b=2". A value that is empty
        // leaves just the name.
        for (const auto& v : values)
            items << (v.isEmpty() ? it.key() : it.key() + u'=' + v);
    }
    if (!items.isEmpty()) path += u'?' + items.join(u'&');
    // The signed line is percent-decoded, while the request URL itself keeps its encoding.
    return QByteArray::fromPercentEncoding(path.toUtf8());
}

OutgoingRequest signKeyPairAt(OutgoingRequest request, const QString& keySecret, const QString& keyId,
                              const QString& address, const QDateTime& now, QByteArray* stringToSign) {
    setHeader(request.headers, "user-agent", "KivoVPN");
    setHeader(request.headers, "x-date", gatewayDateText(now).toUtf8());
    setHeader(request.headers, "accept", "application/json");
    setHeader(request.headers, "content-type", "application/json");
    // The host comes from the configured address, not from the request URL.
    setHeader(request.headers, "host", QUrl(address).host().toUtf8());
    // Since the names set above are lower-case, the byte-order sort yields the host, user-agent
    // and x-date lines in the order the Authorization header lists them.
    std::stable_sort(request.headers.begin(), request.headers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QByteArrayList headerLines;
    for (const auto& [name, value] : request.headers) {
        if (name == "host" || name == "user-agent" || name == "x-date") headerLines << name + ": " + value;
    }
    const QByteArray method = request.method.toUpper();
    QByteArray contentMd5;
    // The digest is empty for GET and for a request with no body; otherwise the body's MD5 hex
    // text is Base64-encoded.
    if (method != "GET" && request.body) contentMd5 = md5(*request.body).toHex().toBase64();

    // Both accept and content-type were set above, so these dereferences always find a value.
    const QByteArray toSign = QByteArrayList{headerLines.join('\n'),
                                             method,
                                             *headerValue(request.headers, "accept"),
                                             *headerValue(request.headers, "content-type"),
                                             contentMd5,
                                             keyPairPathLine(request.url)}
                                  .join('\n');
    const QByteArray signature = hmacSha1(keySecret.toUtf8(), toSign).toBase64();
    setHeader(request.headers, "Authorization",
              "hmac id=\"" + keyId.toUtf8() +
                  "\", algorithm=\"hmac-sha1\", headers=\"host user-agent x-date\", "
                  "signature=\"" +
                  signature + '"');
    // The signed text is handed out only when the caller asks for it.
    if (stringToSign) *stringToSign = toSign;
    return request;
}

QCoro::Task<OutgoingRequest> signGatewayRequest(OutgoingRequest request, QString keySecret, QString keyId,
                                                QString address) {
    // The time comes from Clock at the moment of the call. The coroutine completes without
    // waiting.
    co_return signKeyPairAt(std::move(request), keySecret, keyId, address,
                            QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC));
}

// ---- AWS Signature Version 4 ----

QByteArray sigV4Signature(const QString& secretAccessKey, const SigV4Scope& scope,
                          const QByteArray& stringToSign) {
    // Four chained HMACs over the scope's day (yyyyMMdd), its region, its service and
    // "aws4_request" make the signing key, which then signs the text into lower-case hex.
    QByteArray key = hmacSha256("AWS4" + secretAccessKey.toUtf8(), amzDate(scope.time).left(8));
    key = hmacSha256(key, scope.region.toUtf8());
    key = hmacSha256(key, scope.service.toUtf8());
    key = hmacSha256(key, "aws4_request");
    return hmacSha256(key, stringToSign).toHex();
}

SigV4Result signSigV4(const SigV4Request& request, const SigV4Credentials& credentials,
                      const SigV4Scope& scope) {
    SigV4Result result;
    result.headers = request.headers;
    // Headers the caller already set are kept as they are, with names compared case-insensitively.
    if (!headerValue(result.headers, "host")) result.headers.emplace_back("Host", request.host);
    const QByteArray stamp = amzDate(scope.time);
    if (!headerValue(result.headers, "x-amz-date")) result.headers.emplace_back("X-Amz-Date", stamp);
    if (!credentials.sessionToken.isEmpty() && !headerValue(result.headers, "x-amz-security-token"))
        result.headers.emplace_back("X-Amz-Security-Token", credentials.sessionToken.toUtf8());

    // Canonical URI: every byte outside the unreserved set encoded, as the generic services expect.
    QByteArray uri = request.path.isEmpty() ? QByteArray("/") : uriEncode(request.path, true);

    std::vector<std::pair<QByteArray, QByteArray>> params;
    for (const QByteArray& part : request.query.split('&')) {
        // Empty parts from "&&" or a trailing "&" are skipped. A part without "=" is signed as
        // "name=".
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Decoding before encoding keeps "x%20y" as "x%20y" instead of turning it into "x%2520y".
        params.emplace_back(uriEncode(QByteArray::fromPercentEncoding(name), false),
                            uriEncode(QByteArray::fromPercentEncoding(value), false));
    }
    // Pairs sort by encoded name and then by value, so a repeated name keeps a fixed order.
    std::sort(params.begin(), params.end());
    QByteArrayList queryItems;
    for (const auto& [n, v] : params)
        queryItems << n + '=' + v;

    std::map<QByteArray, QByteArrayList> canonical;
    for (const auto& [name, value] : result.headers)
        canonical[name.toLower()] << value.simplified();
    QByteArray canonicalHeaders;
    QByteArrayList signedNames;
    for (const auto& [name, values] : canonical) {
        canonicalHeaders += name + ':' + values.join(',') + '\n';
        signedNames << name;
    }
    const QByteArray signedHeaders = signedNames.join(';');

    // The body hash is always present: an empty body is signed as the SHA-256 of no bytes.
    result.canonicalRequest =
        QByteArrayList{request.method.toUpper(), uri,           queryItems.join('&'),
                       canonicalHeaders,         signedHeaders, sha256(request.body).toHex()}
            .join('\n');

    const QByteArray day = stamp.left(8);
    const QByteArray credentialScope =
        day + '/' + scope.region.toUtf8() + '/' + scope.service.toUtf8() + "/aws4_request";
    result.stringToSign =
        QByteArrayList{"AWS4-HMAC-SHA256", stamp, credentialScope, sha256(result.canonicalRequest).toHex()}
            .join('\n');

    const QByteArray signature = sigV4Signature(credentials.secretAccessKey, scope, result.stringToSign);

    result.authorization = "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId.toUtf8() + '/' +
                           credentialScope + ", SignedHeaders=" + signedHeaders + ", Signature=" + signature;
    // The Authorization header is appended after signing, so it is not one of the signed headers.
    result.headers.emplace_back("Authorization", result.authorization);
    return result;
}

HeaderList signSigV4JsonPost(const QUrl& target, const QByteArray& body, const SigV4Credentials& credentials,
                             const QString& region, const QString& service, const QDateTime& now) {
    SigV4Request request;
    request.method = "POST";
    request.host = target.host(QUrl::FullyEncoded).toUtf8();
    // Example: https on port 8443 signs "host:8443", while port 443, or no port at all (port()
    // returns -1), signs just the host.
    const int defaultPort = target.scheme() == QLatin1String("http") ? 80 : 443;
    if (target.port() != -1 && target.port() != defaultPort)
        request.host += ':' + QByteArray::number(target.port());
    request.path = target.path(QUrl::FullyEncoded).toUtf8();
    request.query = target.query(QUrl::FullyEncoded).toUtf8();
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    return signSigV4(request, credentials, SigV4Scope{region, service, now}).headers;
}

} // namespace kivo
