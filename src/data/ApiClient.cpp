#include "data/ApiClient.h"

#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "base/Spawn.h"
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
const QString kProbePath = QStringLiteral("/api/v1/hello");

// Only the backend (every backend URL holds the product word through the gateway base's path) and the
// local core controller may be called.
bool allowed(const QString& urlText) {
    return urlText.contains(QLatin1String("kivo")) || urlText.contains(kCoreController);
}

bool isBackend(const QString& url) {
    return url.contains(QLatin1String("kivoapi"));
}

// Query values as texts; a list repeats its name, null sends the bare name.
QString queryText(const Json& query) {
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
        const QString existing = u.query(QUrl::FullyEncoded);
        u.setQuery(existing.isEmpty() ? extra : existing + u'&' + extra, QUrl::StrictMode);
    }
    return u;
}

// An answer body: JSON when it parses as JSON, else its text.
Json decodeBody(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::string();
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
        const bool core = url.host() == QLatin1String("127.0.0.1") && url.port() == 30027;
        if (proxy.isEmpty() || core) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        const qsizetype colon = proxy.lastIndexOf(u':');
        return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.left(colon), proxy.mid(colon + 1).toUShort())};
    }

private:
    const ApiClient& client_;
};
} // namespace

GatewayKind gatewayKindOf(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("apigw.tencentcs.com") || host.endsWith(QLatin1String(".apigw.tencentcs.com")))
        return GatewayKind::hmacGateway;
    if (host.split(u'.').contains(QLatin1String("amazonaws"))) return GatewayKind::sigV4Gateway;
    return GatewayKind::plain;
}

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
    if (!hasResponse_ || status_ != 500 || !body_.is_object()) return std::nullopt;
    auto it = body_.find("message");
    if (it == body_.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

ApiClient::ApiClient(InstallSettings settings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings)) {
    network_.setProxyFactory(new TestProxyFactory(*this));
}

ApiEndpointValue ApiClient::endpoint() const {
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
        if (!headerValue(out.headers, "content-type")) setHeader(out.headers, "Content-Type", "application/json");
    }
    logDebug(lcApi()) << "请求地址: " + redactUrl(out.url);
    return out;
}
} // namespace

QCoro::Task<OutgoingRequest> ApiClient::onApiRequest(QByteArray method, QString url, Json query,
                                                     std::optional<Json> body, RequestOptions options,
                                                     Context* context) {
    context->originalUrl = withQuery(url, query).toString(QUrl::FullyEncoded);
    context->backend = isBackend(url);
    if (!allowed(context->originalUrl)) {
        throw ApiError(ApiErrorKind::connectionTimeout, kNetworkError);
    }
    if (!query.is_object()) query = Json::object();

    OutgoingRequest out;
    out.method = method;
    out.headers = options.headers;

    if (!context->backend) {
        // The core's controller gets the call unchanged: no sign-in items for a port any local
        // process could hold.
        co_return sentUnchanged(std::move(out), url, query, body);
    }

    for (const char* name : {pref::token, pref::auth_data}) {
        std::optional<QString> value;
        try {
            value = co_await getStringPreference(QString::fromLatin1(name));
        } catch (const std::exception& e) {
            throw ApiError(ApiErrorKind::unknown,
                           QStringLiteral("preferences unavailable: %1").arg(e.what()));
        }
        if (value && !value->isEmpty()) query[name] = value->toStdString();
    }

    ApiEndpointValue endpoint;
    if (options.extras.contains(QStringLiteral("api-address"))) {
        endpoint = {options.extras.value(QStringLiteral("api-address")),
                    options.extras.value(QStringLiteral("api-key")),
                    options.extras.value(QStringLiteral("api-key-secret"))};
    } else {
        endpoint = this->endpoint();
    }
    const InstallSettings& settings = settings_;
    if (!settings.apiBaseUrl.isEmpty()) url.replace(settings.apiBaseUrl, endpoint.address);
    const GatewayKind kind = gatewayKindOf(QUrl(url));

    if (kind == GatewayKind::plain) {
        co_return sentUnchanged(std::move(out), url, query, body);
    }

    // Gateway: the whole call travels enciphered in one POST to the address itself.
    QString path = url;
    path.remove(endpoint.address);
    Json wrap = Json::object();
    wrap["request_method"] = method.toStdString();
    wrap["query_param"] = query;
    wrap["body_param"] = body ? *body : Json();
    wrap["request_path"] = path.toStdString();
    const QString cipher = aesEncrypt(QString::fromStdString(wrap.dump()), settings.secrets.payloadKey);
    if (cipher.isEmpty())
        throw ApiError(ApiErrorKind::unknown, QStringLiteral("the payload key is unusable"));
    context->wrapped = true;
    context->requestPath = path;

    out.method = "POST";
    out.url = QUrl(endpoint.address);
    out.body = QByteArray::fromStdString(Json{{"request_data", cipher.toStdString()}}.dump());
    logDebug(lcApi()) << "请求地址: " + redactUrl(withQuery(url, query));

    if (kind == GatewayKind::hmacGateway) {
        co_return co_await signGatewayRequest(std::move(out), endpoint.keySecret, endpoint.keyId,
                                              endpoint.address);
    }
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

ApiResponse ApiClient::onApiResponse(ApiResponse response, const Context& context) {
    // The allow-list applies to the URL the caller asked for; the rewritten gateway address carries
    // no product word.
    if (!allowed(context.originalUrl)) throw ApiError(ApiErrorKind::connectionTimeout, kNetworkError);
    if (context.backend && isNonEmptyText(response.body)) {
        const auto plain = aesDecrypt(QString::fromStdString(response.body.get<std::string>()),
                                      settings_.secrets.payloadKey);
        if (!plain) {
            throw ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("the answer cannot be deciphered"),
                           response.status, response.body, true);
        }
        Json decoded = Json::parse(plain->toStdString(), nullptr, false);
        if (decoded.is_discarded()) {
            throw ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("the answer is not JSON"),
                           response.status, plain->toStdString(), true);
        }
        response.body = std::move(decoded);
    }
    return response;
}

ApiError ApiClient::onApiError(ApiError error, const Context& context) {
    if (error.isTimeout() && context.wrapped && context.requestPath != kProbePath) startRediscovery();

    // A 403 of the core's controller says nothing about the sign-in.
    if (error.hasResponse() && error.status() == 403 && context.backend && !sessionState().signedOut()) {
        sessionState().requestSignOut(QStringLiteral("login_expired"));
    }

    if (error.hasResponse() && context.backend && isNonEmptyText(error.body())) {
        const auto plain = aesDecrypt(QString::fromStdString(error.body().get<std::string>()),
                                      settings_.secrets.payloadKey);
        if (plain) {
            Json decoded = Json::parse(plain->toStdString(), nullptr, false);
            error.setBody(decoded.is_discarded() ? Json(plain->toStdString()) : std::move(decoded));
        }
    }
    return error;
}

void ApiClient::startRediscovery() {
    if (!rediscoveryHook_ || rediscovering_) return;
    rediscovering_ = true;
    spawn(runRediscovery(), QStringLiteral("后台重新选择接口地址"));
}

QCoro::Task<> ApiClient::runRediscovery() {
    QPointer<ApiClient> self(this);
    try {
        co_await rediscoveryHook_();
    } catch (const std::exception& e) {
        logWarning(lcApi()) << "重新选择接口地址失败:" << redactText(QString::fromUtf8(e.what()));
    }
    if (self) rediscovering_ = false;
}

QCoro::Task<ApiResponse> ApiClient::send(QByteArray method, QString url, Json query, std::optional<Json> body,
                                         RequestOptions options) {
    Context context;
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

    // Connect and receive time-outs through the clock seam: connecting lasts until the request is
    // sent; receiving restarts with every piece of the answer.
    std::optional<ApiErrorKind> timedOut;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    Clock::makePrecise(*timer);
    ApiErrorKind phase = ApiErrorKind::connectionTimeout;
    connect(timer, &QTimer::timeout, reply, [&timedOut, &phase, reply] {
        timedOut = phase;
        reply->abort();
    });
    timer->start(Clock::scaledTimeout(connectTimeout_));
    connect(reply, &QNetworkReply::requestSent, timer, [this, timer, &phase] {
        phase = ApiErrorKind::receiveTimeout;
        timer->start(Clock::scaledTimeout(receiveTimeout_));
    });
    connect(reply, &QNetworkReply::downloadProgress, timer, [this, timer, &phase] {
        if (phase == ApiErrorKind::receiveTimeout) timer->start(Clock::scaledTimeout(receiveTimeout_));
    });

    co_await reply;
    timer->stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    if (timedOut) {
        const QString what = *timedOut == ApiErrorKind::connectionTimeout
                                 ? QStringLiteral("connection time-out")
                                 : QStringLiteral("receive time-out");
        throw onApiError(ApiError(*timedOut, what), context);
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        throw onApiError(ApiError(ApiErrorKind::connectionError, reply->errorString()), context);
    }
    ApiResponse response;
    response.status = statusAttr.toInt();
    response.body = decodeBody(reply->readAll());
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(name, value);

    if (response.status >= 200 && response.status <= 299)
        co_return onApiResponse(std::move(response), context);
    throw onApiError(ApiError(ApiErrorKind::badResponse,
                              QStringLiteral("Request failed with status code %1").arg(response.status),
                              response.status, std::move(response.body), true),
                     context);
}

QCoro::Task<Json> apiGet(ApiClient& client, QString url, Json query, RequestOptions options) {
    ApiResponse r =
        co_await client.send("GET", std::move(url), std::move(query), std::nullopt, std::move(options));
    co_return std::move(r.body);
}

QCoro::Task<Json> apiPost(ApiClient& client, QString url, std::optional<Json> body, Json query) {
    ApiResponse r = co_await client.send("POST", std::move(url), std::move(query), std::move(body), {});
    co_return std::move(r.body);
}

QCoro::Task<ApiResponse> putCoreConfigs(ApiClient& client, Json body, Json query, RequestOptions options) {
    co_return co_await client.send("PUT", kCoreController + QStringLiteral("/configs"), std::move(query),
                                   std::move(body), std::move(options));
}

} // namespace kivo
