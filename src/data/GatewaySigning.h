#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// Header lines in the order they are sent; names keep their case.
using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

// Value of the first header named `name` (case-insensitive); none when absent.
std::optional<QByteArray> headerValue(const HeaderList& headers, const QByteArray& name);
// Removes every header named `name` (case-insensitive) and appends `name: value`.
void setHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value);

// One request as it leaves the client. The body is serialised once: the same bytes are hashed, signed
// and sent.
struct OutgoingRequest {
    QByteArray method;
    QUrl url;
    HeaderList headers;
    std::optional<QByteArray> body; // none: the request has no body
};

// ---- Key-pair signature of the Tencent gateway (HMAC-SHA1) ----

// "Tue, 02 Jan 2024 03:04:05 GMT": English names whatever the default locale.
QString gatewayDateText(const QDateTime& time);

// The last line of the string to sign: the path without "/release", the sorted query, percent-decoded.
QByteArray keyPairPathLine(const QUrl& url);

// Signs at the given time; `stringToSign`, when given, receives the signed text (tests).
OutgoingRequest signKeyPairAt(OutgoingRequest request, const QString& keySecret, const QString& keyId,
                              const QString& address, const QDateTime& now,
                              QByteArray* stringToSign = nullptr);

// Adds the key-pair headers for the current time and returns the request.
QCoro::Task<OutgoingRequest> signGatewayRequest(OutgoingRequest request, QString keySecret, QString keyId,
                                                QString address);

// ---- AWS Signature Version 4 ----

struct SigV4Credentials {
    QString accessKeyId;
    QString secretAccessKey;
    QString sessionToken; // empty: none
};

struct SigV4Scope {
    QString region;
    QString service;
    QDateTime time; // UTC
};

// A request to sign. `path` and `query` are the raw texts of the request line (not yet encoded for
// the canonical form); `host` is used when the headers carry no Host.
struct SigV4Request {
    QByteArray method;
    QByteArray host;
    QByteArray path;
    QByteArray query;
    HeaderList headers;
    QByteArray body;
};

struct SigV4Result {
    QByteArray canonicalRequest;
    QByteArray stringToSign;
    QByteArray authorization;
    HeaderList headers; // the request's headers with Host, X-Amz-Date (and the token) and Authorization
};

// The hex signature of a string to sign under the scope's derived key.
QByteArray sigV4Signature(const QString& secretAccessKey, const SigV4Scope& scope,
                          const QByteArray& stringToSign);

SigV4Result signSigV4(const SigV4Request& request, const SigV4Credentials& credentials,
                      const SigV4Scope& scope);

// Signs a JSON POST for an execute-api style gateway: https://host + path, Content-Type
// "application/json", the given body; the headers of the signed request.
HeaderList signSigV4JsonPost(const QUrl& target, const QByteArray& body, const SigV4Credentials& credentials,
                             const QString& region, const QString& service, const QDateTime& now);

} // namespace kivo
