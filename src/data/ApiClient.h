#pragma once

#include "base/Json.h"
#include "data/ApiEndpoint.h"
#include "data/GatewaySigning.h"
#include "data/InstallSettings.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kivo {

enum class GatewayKind { plain, hmacGateway, sigV4Gateway };

// Decided by the host of the address in use: the Tencent gateway's host suffix, or an Amazon host
// name (a label "amazonaws"); anything else is a direct address.
GatewayKind gatewayKindOf(const QUrl& url);

enum class ApiErrorKind {
    connectionTimeout, // also the refusal of an address outside the allow-list ("Network Error")
    sendTimeout,
    receiveTimeout,
    badResponse,   // an answer with a status outside 200 to 299
    invalidAnswer, // a 2xx answer of the backend that cannot be deciphered or decoded
    connectionError,
    unknown,
};

// The one error of every call of the client. It carries the answer when there was one; the backend's
// answers are deciphered into `body` where possible.
class ApiError : public std::runtime_error {
public:
    ApiError(ApiErrorKind kind, const QString& message, int status = 0, Json body = nullptr,
             bool hasResponse = false);

    ApiErrorKind kind() const { return kind_; }
    QString message() const { return message_; }
    int status() const { return status_; }
    bool hasResponse() const { return hasResponse_; }
    const Json& body() const { return body_; }
    void setBody(Json body) { body_ = std::move(body); }
    bool isTimeout() const;
    // The text of a status-500 answer's `message`, shown to the user unchanged; none for every other
    // failure (the caller then shows its own text).
    std::optional<QString> serverMessage() const;
    // What a failed call shows: the server's message when it has a non-empty one, else the
    // translation of the action's own key.
    QString messageOr(const QString& fallbackKey) const;

private:
    ApiErrorKind kind_;
    QString message_;
    int status_;
    Json body_;
    bool hasResponse_;
};

// How large an answer may grow and how long a whole request may last, beside the connect and
// receive time-outs (which a server sending one byte at a time never trips).
struct AnswerBounds {
    qint64 maxBytes;
    std::chrono::milliseconds total;
};
// Backend calls.
inline constexpr AnswerBounds kApiAnswerBounds{qint64(4) * 1024 * 1024, std::chrono::seconds(60)};
// The subscription content: a profile may hold 32 MiB, which arrives enciphered (a third more as
// Base64) inside a JSON text (escapes), so its answer gets twice that, and time for it on a slow line.
inline constexpr AnswerBounds kProfileAnswerBounds{qint64(64) * 1024 * 1024, std::chrono::seconds(300)};

// Watches one reply from its start and ends it when connecting, or a pause in receiving, outlasts
// its time-out, when the whole request outlasts `bounds.total`, or when the answer, as declared or
// as it arrives, grows past `bounds.maxBytes`. It takes the body in as it comes, so the reply never
// holds more than one chunk of it.
class ReplyBounds : public QObject {
public:
    enum class Cut { none, connectTimeout, receiveTimeout, totalTimeout, tooLarge };

    ReplyBounds(QNetworkReply* reply, std::chrono::milliseconds connect, std::chrono::milliseconds receive,
                AnswerBounds bounds);
    Cut cut() const { return cut_; }
    // Whether the request was sent (a time-out then is the receiving side's).
    bool receiving() const { return receiving_; }
    // The whole body once the reply finished; empty when it was cut.
    QByteArray takeBody();

private:
    void collect();
    void end(Cut why);

    QNetworkReply* reply_;
    qint64 maxBytes_;
    Cut cut_ = Cut::none;
    bool receiving_ = false;
    QByteArray body_;
};

// Values attached to one request and never sent: "api-address", "api-key", "api-key-secret" address
// one discovery candidate instead of the current endpoint.
struct RequestOptions {
    QMap<QString, QString> extras;
    HeaderList headers;
};

struct ApiResponse {
    int status = 0;
    Json body; // decoded JSON, or the answer's text
    HeaderList headers;
};

// The HTTP client of every backend call and of the proxy core's controller, with its request, response
// and error stages. The start-up creates the program's one client with the installation's settings
// and hands it to who calls the backend; tests create their own.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(InstallSettings settings = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    // The installation's settings: the configured gateway base, the payload key, the gateway keys.
    const InstallSettings& settings() const { return settings_; }
    void setSettings(InstallSettings settings) { settings_ = std::move(settings); }

    // The backend address in use: the configured gateway base until a discovery has set one.
    ApiEndpointValue endpoint() const;
    void setEndpoint(ApiEndpointValue endpoint) { endpoint_ = std::move(endpoint); }
    // Back to the configured gateway base.
    void resetEndpoint() { endpoint_.reset(); }

    // Sends one request through the stages. `query` is a JSON object; `body` none for no body.
    QCoro::Task<ApiResponse> send(QByteArray method, QString url, Json query, std::optional<Json> body,
                                  RequestOptions options);

    // The background address discovery started on a time-out of a wrapped request; overlapping
    // starts are coalesced into the run in progress.
    using RediscoveryHook = std::function<QCoro::Task<>()>;
    void setRediscoveryHook(RediscoveryHook hook) { rediscoveryHook_ = std::move(hook); }
    bool rediscoveryInstalled() const { return bool(rediscoveryHook_); }
    bool rediscoveryRunning() const { return rediscovering_; }

    // 15 s each in production; tests shorten them. They follow the clock's time scale (see the .cpp).
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);
    // kApiAnswerBounds and kProfileAnswerBounds in production; tests shorten them.
    void setAnswerBounds(AnswerBounds api, AnswerBounds profile) {
        apiBounds_ = api;
        profileBounds_ = profile;
    }

private:
    struct Context {
        QString originalUrl; // as the caller asked, with its query: what the allow-list tests
        bool backend = false;
        bool wrapped = false;
        QString requestPath;
    };

    QCoro::Task<OutgoingRequest> onApiRequest(QByteArray method, QString url, Json query,
                                              std::optional<Json> body, RequestOptions options,
                                              Context* context);
    struct DecodedAnswer;
    ApiResponse onApiResponse(ApiResponse response, const DecodedAnswer& answer, const Context& context);
    // `answer` is the error's response decoded, when it has one.
    ApiError onApiError(ApiError error, const Context& context, const DecodedAnswer* answer = nullptr);
    void startRediscovery();
    QCoro::Task<> runRediscovery();

    InstallSettings settings_;
    std::optional<ApiEndpointValue> endpoint_;
    QNetworkAccessManager network_;
    RediscoveryHook rediscoveryHook_;
    bool rediscovering_ = false;
    std::chrono::milliseconds connectTimeout_{15000};
    std::chrono::milliseconds receiveTimeout_{15000};
    AnswerBounds apiBounds_ = kApiAnswerBounds;
    AnswerBounds profileBounds_ = kProfileAnswerBounds;
};

// GET; the decoded answer (for the backend a map whose `data` holds the result).
QCoro::Task<Json> apiGet(ApiClient& client, QString url, Json query = Json::object(),
                         RequestOptions options = {});
// POST with the body as JSON (none: no body); the decoded answer.
QCoro::Task<Json> apiPost(ApiClient& client, QString url, std::optional<Json> body = std::nullopt,
                          Json query = Json::object());
// PUT of the proxy core's configuration; the whole answer, status included.
QCoro::Task<ApiResponse> putCoreConfigs(ApiClient& client, Json body, Json query,
                                        RequestOptions options = {});

} // namespace kivo
