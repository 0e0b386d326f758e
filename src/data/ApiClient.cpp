/*
 * Sends HTTP calls to the backend and to the local core controller, each through a request stage,
 * a network stage and a response or error stage. The request stage (onApiRequest) refuses URLs
 * outside the allow-list and adds the stored sign-in items. It also swaps the configured base for
 * the current endpoint and, for gateway hosts, wraps and enciphers the whole call into one signed
 * POST. send then issues the request through the manager, where a ReplyBounds watches time-outs
 * and size. It decodes and deciphers the answer, on a worker when it is large, and routes it to
 * onApiResponse on 2xx or onApiError otherwise. A per-call Context carries the original URL and
 * wrapping facts between stages; the client-wide rediscovering_ flag keeps background rediscovery
 * runs from overlapping.
 */
#include "data/ApiClient.h"

#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "base/Worker.h"
#include "data/ApiEndpoint.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"

#include <QCoroNetworkReply>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace kivo {
namespace {
const QString kNetworkError = QStringLiteral("Network Error");
const QString kCoreController = QStringLiteral("http://127.0.0.1:30027");
// Wrapped calls to this path do not start a rediscovery when they time out (see onApiError).
const QString kProbePath = QStringLiteral("/api/v1/hello");
// Calls whose original path ends with this get the larger profile bounds in send.
const QString kProfileContentPath = QStringLiteral("/api/v1/custom/getSubscribeContent");
// Answers larger than this are decoded on a worker thread: parsing a few MiB of JSON stalls a frame.
constexpr qsizetype kDecodeOnWorkerBytes = 64 * 1024;

// Only the backend (every backend URL holds the product word through the gateway base's path) and the
// local core controller may be called.
bool allowed(const QString& urlText) {
    return urlText.contains(QLatin1String("kivo")) || urlText.contains(kCoreController);
}

// Decides which calls get the sign-in items, gateway wrapping, answer deciphering and sign-out on
// a 403.
bool isBackend(const QString& url) {
    return url.contains(QLatin1String("kivoapi"));
}

// Query values as texts; a list repeats its name, null sends the bare name.
QString queryText(const Json& query) {
    // Example: {"a":[1,"x y"],"b":null} gives "a=1&a=x%20y&b"; non-string values are sent as their
    // JSON text, strings without quotes.
    QStringList items;
    auto add = [&](const QString& name, const Json& v) {
        QString value;
        if (v.is_string())
            value = QString::fromStdString(v.get<std::string>());
        else if (!v.is_null())
            value = QString::fromStdString(v.dump());
        const QByteArray n = QUrl::toPercentEncoding(name);
        items << (v.is_null() ? QString::fromLatin1(n)
                              : QString::fromLatin1(n + '=' + QUrl::toPercentEncoding(value)));
    };
    // Anything but an object adds nothing to the URL.
    if (!query.is_object()) return {};
    for (const auto& [k, v] : query.items()) {
        const QString name = QString::fromStdString(k);
        if (v.is_array()) {
            for (const auto& e : v)
                add(name, e);
        } else {
            add(name, v);
        }
    }
    return items.join(u'&');
}

QUrl withQuery(const QString& url, const Json& query) {
    QUrl u(url);
    const QString extra = queryText(query);
    if (!extra.isEmpty()) {
        // The existing query is taken fully encoded, so joining it with the already-encoded items
        // and setting it in StrictMode encodes nothing twice; "?v=1" with {"t":"a"} becomes
        // "v=1&t=a".
        const QString existing = u.query(QUrl::FullyEncoded);
        u.setQuery(existing.isEmpty() ? extra : existing + u'&' + extra, QUrl::StrictMode);
    }
    return u;
}

// An answer body: JSON when it parses as JSON, else its text.
Json decodeBody(const QByteArray& bytes) {
    // An empty body becomes an empty string rather than null, so isNonEmptyText keeps it from
    // being deciphered.
    if (bytes.isEmpty()) return std::string();
    // Non-throwing parse: on failure the raw bytes are kept as a text instead.
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    return bytes.toStdString();
}

bool isNonEmptyText(const Json& body) {
    return body.is_string() && !body.get_ref<const std::string&>().empty();
}

// Backend requests go through the test-only HTTP proxy when one is configured; the core's controller
// never does.
class TestProxyFactory : public QNetworkProxyFactory {
public:
    explicit TestProxyFactory(const ApiClient& client)
        : client_(client) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString proxy = client_.settings().testHttpProxy;
        const QUrl url = query.url();
        // Matched by host and port rather than by allowed(), so controller calls skip the proxy
        // even when one is set.
        const bool core = url.host() == QLatin1String("127.0.0.1") && url.port() == 30027;
        if (proxy.isEmpty() || core) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        const qsizetype colon = proxy.lastIndexOf(u':');
        return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.left(colon), proxy.mid(colon + 1).toUShort())};
    }

private:
    // Read on every query, so later setSettings calls take effect; the factory belongs to the
    // client's own network_, so it does not outlive the client.
    const ApiClient& client_;
};
} // namespace

// The answer's body decoded; a backend's enciphered text deciphered and decoded too.
struct ApiClient::DecodedAnswer {
    Json body;
    bool enciphered = false;          // a backend answer whose body is a non-empty text
    std::optional<std::string> plain; // its deciphered text; none when it cannot be deciphered
    Json json;                        // that text as JSON; discarded when it is not JSON

    // Decoding and deciphering sit together so send can run both on a worker; non-backend answers
    // and empty or non-text bodies stay as decoded.
    static DecodedAnswer of(const QByteArray& bytes, bool backend, const QString& key) {
        DecodedAnswer a;
        a.body = decodeBody(bytes);
        if (!backend || !isNonEmptyText(a.body)) return a;
        a.enciphered = true;
        // A failed decipherment leaves plain empty, which onApiResponse turns into invalidAnswer.
        if (const auto text = aesDecrypt(QString::fromStdString(a.body.get<std::string>()), key)) {
            a.plain = text->toStdString();
            // Non-throwing parse: a deciphered text that is not JSON leaves json discarded.
            a.json = Json::parse(*a.plain, nullptr, false);
        }
        return a;
    }
};

// Parented to the reply, so it is deleted with it; send reads it before letting the reply go.
ReplyBounds::ReplyBounds(QNetworkReply* reply, std::chrono::milliseconds connect,
                         std::chrono::milliseconds receive, AnswerBounds bounds)
    : QObject(reply)
    , reply_(reply)
    , maxBytes_(bounds.maxBytes) {
    auto timer = [this] {
        auto* t = new QTimer(this);
        t->setSingleShot(true);
        Clock::makePrecise(*t);
        return t;
    };
    // One timer measures connecting and then each pause between chunks; the other runs once for
    // the whole request.
    QTimer* idle = timer();
    QTimer* total = timer();
    QObject::connect(idle, &QTimer::timeout, this,
                     [this] { end(receiving_ ? Cut::receiveTimeout : Cut::connectTimeout); });
    QObject::connect(total, &QTimer::timeout, this, [this] { end(Cut::totalTimeout); });
    idle->start(Clock::scaledTimeout(connect));
    total->start(Clock::scaledTimeout(bounds.total));
    // Connecting lasts until the request is sent; the receive time-out restarts with every chunk.
    QObject::connect(reply, &QNetworkReply::requestSent, idle, [this, idle, receive] {
        receiving_ = true;
        idle->start(Clock::scaledTimeout(receive));
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, [this, idle, receive] {
        // Progress before the request is sent leaves the connect time-out running.
        if (receiving_) idle->start(Clock::scaledTimeout(receive));
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        // A declared Content-Length over the limit cuts the reply before any body arrives; a
        // missing or unparsable header is ignored.
        const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > maxBytes_) end(Cut::tooLarge);
    });
    // Draining each chunk as it arrives keeps the reply's buffer small and checks the size per
    // chunk.
    QObject::connect(reply, &QNetworkReply::readyRead, this, &ReplyBounds::collect);
    // Stopping both timers on finish keeps a late time-out from firing on a completed reply.
    QObject::connect(reply, &QNetworkReply::finished, this, [idle, total] {
        idle->stop();
        total->stop();
    });
}

void ReplyBounds::collect() {
    // After a cut, nothing more is gathered, so body_ stays empty.
    if (cut_ != Cut::none) return;
    body_ += reply_->readAll();
    // The test runs after appending, so body_ can pass the limit by up to one chunk before it is
    // cleared.
    if (body_.size() > maxBytes_) end(Cut::tooLarge);
}

void ReplyBounds::end(Cut why) {
    // Only the first cut counts, and a finished reply is never aborted, so a complete answer is
    // not thrown away by a late timer.
    if (cut_ != Cut::none || reply_->isFinished()) return;
    cut_ = why;
    // Clearing before the abort makes takeBody return empty for any cut reply.
    body_ = QByteArray();
    reply_->abort();
}

QByteArray ReplyBounds::takeBody() {
    // Reads whatever arrived after the last readyRead; the exchange leaves body_ empty, so a
    // second call returns nothing.
    collect();
    return std::exchange(body_, QByteArray());
}

GatewayKind gatewayKindOf(const QUrl& url) {
    const QString host = url.host().toLower();
    // Only the exact host or one of its subdomains matches, e.g. "x.apigw.tencentcs.com"; the host
    // was lowered first.
    if (host == QLatin1String("apigw.tencentcs.com") || host.endsWith(QLatin1String(".apigw.tencentcs.com")))
        return GatewayKind::hmacGateway;
    // Any dot-separated label equal to "amazonaws" counts, e.g.
    // "abc.execute-api.ap-east-1.amazonaws.com".
    if (host.split(u'.').contains(QLatin1String("amazonaws"))) return GatewayKind::sigV4Gateway;
    return GatewayKind::plain;
}

// The runtime_error text is the same message, so what() matches message().
ApiError::ApiError(ApiErrorKind kind, const QString& message, int status, Json body, bool hasResponse)
    : std::runtime_error(message.toStdString())
    , kind_(kind)
    , message_(message)
    , status_(status)
    , body_(std::move(body))
    , hasResponse_(hasResponse) {}

bool ApiError::isTimeout() const {
    return kind_ == ApiErrorKind::connectionTimeout || kind_ == ApiErrorKind::sendTimeout ||
           kind_ == ApiErrorKind::receiveTimeout;
}

std::optional<QString> ApiError::serverMessage() const {
    // Only a real 500 answer with an object body and a string `message` qualifies: {"message":"x"}
    // with 500 gives "x", with 400 none.
    if (!hasResponse_ || status_ != 500 || !body_.is_object()) return std::nullopt;
    auto it = body_.find("message");
    if (it == body_.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString ApiError::messageOr(const QString& fallbackKey) const {
    // An empty server message also falls back to the translated key.
    if (auto text = serverMessage(); text && !text->isEmpty()) return *text;
    return translate(fallbackKey);
}

ApiClient::ApiClient(InstallSettings settings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings)) {
    // The manager takes the factory over.
    network_.setProxyFactory(new TestProxyFactory(*this));
}

ApiEndpointValue ApiClient::endpoint() const {
    // Without a discovered endpoint, the configured base is returned with its two key fields
    // empty.
    return endpoint_ ? *endpoint_ : ApiEndpointValue{settings_.apiBaseUrl, {}, {}};
}

ApiClient::~ApiClient() = default;

void ApiClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    connectTimeout_ = connect;
    receiveTimeout_ = receive;
}

namespace {
// A call that travels as it is (plain address, or the core's controller): query in the URL, body as
// JSON.
OutgoingRequest sentUnchanged(OutgoingRequest out, const QString& url, const Json& query,
                              const std::optional<Json>& body) {
    out.url = withQuery(url, query);
    if (body) {
        out.body = QByteArray::fromStdString(body->dump());
        // A Content-Type the caller already set is kept.
        if (!headerValue(out.headers, "content-type")) setHeader(out.headers, "Content-Type", "application/json");
    }
    logDebug(lcApi()) << "请求地址: " + redactUrl(out.url);
    return out;
}
} // namespace

QCoro::Task<OutgoingRequest> ApiClient::onApiRequest(QByteArray method, QString url, Json query,
                                                     std::optional<Json> body, RequestOptions options,
                                                     Context* context) {
    // Recorded before any rewrite: the allow-list, the backend test and the profile-path test in
    // send all use the URL as the caller gave it.
    context->originalUrl = withQuery(url, query).toString(QUrl::FullyEncoded);
    context->backend = isBackend(url);
    if (!allowed(context->originalUrl)) {
        // Thrown directly rather than through onApiError, so a refused URL starts no rediscovery
        // and sends nothing.
        throw ApiError(ApiErrorKind::connectionTimeout, kNetworkError);
    }
    // A non-object query is replaced by an empty object so the sign-in items can be added by name.
    if (!query.is_object()) query = Json::object();

    OutgoingRequest out;
    out.method = method;
    out.headers = options.headers;

    if (!context->backend) {
        // The core's controller gets the call unchanged: no sign-in items for a port any local
        // process could hold.
        co_return sentUnchanged(std::move(out), url, query, body);
    }

    // Each non-empty stored value goes into the query under its preference's name, over any caller
    // value of that name; an unreadable store fails the whole call.
    for (const Pref<QString>& name : {pref::token, pref::auth_data}) {
        std::optional<QString> value;
        try {
            value = co_await getStringPreference(name);
        } catch (const std::exception& e) {
            throw ApiError(ApiErrorKind::unknown,
                           QStringLiteral("preferences unavailable: %1").arg(e.what()));
        }
        if (value && !value->isEmpty()) query[name.name()] = value->toStdString();
    }

    ApiEndpointValue endpoint;
    // A discovery candidate's address and keys override the current endpoint for this call only; a
    // missing key or secret reads as empty.
    if (options.extras.contains(QStringLiteral("api-address"))) {
        endpoint = {options.extras.value(QStringLiteral("api-address")),
                    options.extras.value(QStringLiteral("api-key")),
                    options.extras.value(QStringLiteral("api-key-secret"))};
    } else {
        endpoint = this->endpoint();
    }
    const InstallSettings& settings = settings_;
    // The configured base inside the URL becomes the endpoint address, e.g. base B plus
    // "/api/v1/hello" turns into A plus "/api/v1/hello"; with no base configured the URL is left
    // as is.
    if (!settings.apiBaseUrl.isEmpty()) url.replace(settings.apiBaseUrl, endpoint.address);
    // The gateway kind follows the rewritten host, not the caller's.
    const GatewayKind kind = gatewayKindOf(QUrl(url));

    if (kind == GatewayKind::plain) {
        co_return sentUnchanged(std::move(out), url, query, body);
    }

    // Gateway: the whole call travels enciphered in one POST to the address itself.
    QString path = url;
    // What remains after removing the address is the call's path, which the gateway receives
    // inside the wrap.
    path.remove(endpoint.address);
    Json wrap = Json::object();
    wrap["request_method"] = method.toStdString();
    wrap["query_param"] = query;
    // A call without a body carries JSON null here.
    wrap["body_param"] = body ? *body : Json();
    wrap["request_path"] = path.toStdString();
    // An empty cipher means the payload key could not be used, so the call fails before sending.
    const QString cipher = aesEncrypt(QString::fromStdString(wrap.dump()), settings.secrets.payloadKey);
    if (cipher.isEmpty())
        throw ApiError(ApiErrorKind::unknown, QStringLiteral("the payload key is unusable"));
    // These let onApiError tell a wrapped call's time-out apart and skip the probe path.
    context->wrapped = true;
    context->requestPath = path;

    out.method = "POST";
    out.url = QUrl(endpoint.address);
    out.body = QByteArray::fromStdString(Json{{"request_data", cipher.toStdString()}}.dump());
    // The log shows the unwrapped URL with its query, redacted, since the sent URL is just the
    // address.
    logDebug(lcApi()) << "请求地址: " + redactUrl(withQuery(url, query));

    if (kind == GatewayKind::hmacGateway) {
        // HMAC gateways are signed with the endpoint's own key id and secret.
        co_return co_await signGatewayRequest(std::move(out), endpoint.keySecret, endpoint.keyId,
                                              endpoint.address);
    }
    // SigV4 signs the configured base's host and path over https with the installation's gateway
    // keys and a fixed region and service, then sets the host header to match.
    const QUrl base(settings.apiBaseUrl);
    QUrl target;
    target.setScheme(QStringLiteral("https"));
    target.setHost(base.host());
    target.setPath(base.path());
    out.headers = signSigV4JsonPost(
        target, *out.body, {settings.secrets.gatewayAccessKeyId, settings.secrets.gatewaySecretKey, {}},
        QStringLiteral("ap-east-1"), QStringLiteral("execute-api"),
        QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC));
    setHeader(out.headers, "host", base.host().toUtf8());
    co_return out;
}

ApiResponse ApiClient::onApiResponse(ApiResponse response, const DecodedAnswer& answer,
                                     const Context& context) {
    // The allow-list applies to the URL the caller asked for; the rewritten gateway address carries
    // no product word.
    if (!allowed(context.originalUrl)) throw ApiError(ApiErrorKind::connectionTimeout, kNetworkError);
    // Only enciphered backend answers are replaced; every other answer keeps the body send
    // decoded.
    if (answer.enciphered) {
        if (!answer.plain) {
            throw ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("the answer cannot be deciphered"),
                           response.status, response.body, true);
        }
        if (answer.json.is_discarded()) {
            // The error then carries the deciphered text as its body instead of the cipher.
            throw ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("the answer is not JSON"),
                           response.status, *answer.plain, true);
        }
        response.body = answer.json;
    }
    return response;
}

ApiError ApiClient::onApiError(ApiError error, const Context& context, const DecodedAnswer* answer) {
    // Only wrapped calls trigger rediscovery, and not those to the probe path.
    if (error.isTimeout() && context.wrapped && context.requestPath != kProbePath) startRediscovery();

    // A 403 of the core's controller says nothing about the sign-in.
    if (error.hasResponse() && error.status() == 403 && context.backend && !sessionState().signedOut()) {
        sessionState().requestSignOut(QStringLiteral("login_expired"));
    }

    // The raw cipher in the error body is replaced by the deciphered JSON, or by the plain text
    // when that is not JSON.
    if (error.hasResponse() && answer && answer->enciphered && answer->plain) {
        error.setBody(answer->json.is_discarded() ? Json(*answer->plain) : answer->json);
    }
    return error;
}

void ApiClient::startRediscovery() {
    // Without a hook nothing happens; starts while a run is in progress are dropped.
    if (!rediscoveryHook_ || rediscovering_) return;
    rediscovering_ = true;
    // Runs in the background; the failing call is not delayed by it.
    spawn(runRediscovery(), QStringLiteral("后台重新选择接口地址"));
}

QCoro::Task<> ApiClient::runRediscovery() {
    // Guards the flag reset in case the client was destroyed while the hook ran.
    QPointer<ApiClient> self(this);
    try {
        co_await rediscoveryHook_();
    } catch (const std::exception& e) {
        // A failed run is only logged, with its text redacted; the flag is still cleared below so
        // a later time-out can try again.
        logWarning(lcApi()) << "重新选择接口地址失败:" << redactText(QString::fromUtf8(e.what()));
    }
    if (self) rediscovering_ = false;
}

QCoro::Task<ApiResponse> ApiClient::send(QByteArray method, QString url, Json query, std::optional<Json> body,
                                         RequestOptions options) {
    Context context;
    // Fills context for the later stages; a refusal or signing failure throws before anything is
    // sent.
    const OutgoingRequest out = co_await onApiRequest(std::move(method), std::move(url), std::move(query),
                                                      std::move(body), std::move(options), &context);

    QNetworkRequest request(out.url);
    for (const auto& [name, value] : out.headers)
        request.setRawHeader(name, value);
    // A POST without a body still says "Content-Length: 0"; servers may refuse it otherwise.
    const bool sendsBody =
        out.body || (out.method != "GET" && out.method != "HEAD" && out.method != "DELETE");
    QNetworkReply* reply =
        sendsBody ? network_.sendCustomRequest(request, out.method, out.body.value_or(QByteArray()))
                  : network_.sendCustomRequest(request, out.method);

    // The profile bounds are chosen by the caller's path, since a wrapped call's sent URL has no
    // path.
    const bool profileContent = QUrl(context.originalUrl).path().endsWith(kProfileContentPath);
    // Created before the first co_await, so its connections exist before any of the reply's
    // signals can be delivered.
    auto* bounds = new ReplyBounds(reply, connectTimeout_, receiveTimeout_,
                                   profileContent ? profileBounds_ : apiBounds_);

    co_await reply;
    // Deletes the reply later on every exit, the throws below included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A cut decides the error before the status, since an aborted reply may have none.
    switch (bounds->cut()) {
    case ReplyBounds::Cut::none:
        break;
    case ReplyBounds::Cut::connectTimeout:
        throw onApiError(ApiError(ApiErrorKind::connectionTimeout, QStringLiteral("connection time-out")),
                         context);
    case ReplyBounds::Cut::receiveTimeout:
        throw onApiError(ApiError(ApiErrorKind::receiveTimeout, QStringLiteral("receive time-out")), context);
    case ReplyBounds::Cut::totalTimeout:
        // A total time-out counts as a receive time-out once the request was sent, else as a
        // connect time-out.
        throw onApiError(
            ApiError(bounds->receiving() ? ApiErrorKind::receiveTimeout : ApiErrorKind::connectionTimeout,
                     QStringLiteral("request time-out")),
            context);
    case ReplyBounds::Cut::tooLarge:
        // Carries the status when one was known, else 0, and no body, since the cut cleared it.
        throw onApiError(ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("the answer is too large"),
                                  statusAttr.toInt()),
                         context);
    }
    // No status means no HTTP answer arrived at all; the reply's own error text is used.
    if (!statusAttr.isValid()) {
        throw onApiError(ApiError(ApiErrorKind::connectionError, reply->errorString()), context);
    }
    ApiResponse response;
    response.status = statusAttr.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(name, value);
    const QByteArray bytes = bounds->takeBody();
    const QString key = settings_.secrets.payloadKey;
    // The bytes, flag and key are captured by value, so the worker touches no client state.
    DecodedAnswer answer = bytes.size() > kDecodeOnWorkerBytes
                               ? co_await startOnWorker([bytes, backend = context.backend, key] {
                                     return DecodedAnswer::of(bytes, backend, key);
                                 })
                               : DecodedAnswer::of(bytes, context.backend, key);
    response.body = answer.body;

    // A 404 becomes badResponse "Request failed with status code 404", with the decoded answer
    // passed on for deciphering into the error body.
    if (response.status >= 200 && response.status <= 299)
        co_return onApiResponse(std::move(response), answer, context);
    throw onApiError(ApiError(ApiErrorKind::badResponse,
                              QStringLiteral("Request failed with status code %1").arg(response.status),
                              response.status, std::move(response.body), true),
                     context, &answer);
}

QCoro::Task<Json> apiGet(ApiClient& client, QString url, Json query, RequestOptions options) {
    // Only the body is returned; non-2xx answers have already been thrown as ApiError.
    ApiResponse r =
        co_await client.send("GET", std::move(url), std::move(query), std::nullopt, std::move(options));
    co_return std::move(r.body);
}

QCoro::Task<Json> apiPost(ApiClient& client, QString url, std::optional<Json> body, Json query) {
    // Empty options: no extras or headers for a POST.
    ApiResponse r = co_await client.send("POST", std::move(url), std::move(query), std::move(body), {});
    co_return std::move(r.body);
}

QCoro::Task<ApiResponse> putCoreConfigs(ApiClient& client, Json body, Json query, RequestOptions options) {
    // The controller URL holds no backend word, so the call goes out unchanged with its JSON body
    // and no sign-in items.
    co_return co_await client.send("PUT", kCoreController + QStringLiteral("/configs"), std::move(query),
                                   std::move(body), std::move(options));
}

} // namespace kivo
