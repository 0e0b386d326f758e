/*
 * Turns each backend call into a typed result. Every method takes the client from its holder,
 * joins the configured base to a fixed path, sends through apiGet or apiPost, and checks the
 * answer's data member against the kind it expects. A data of the wrong kind, or a record that
 * does not parse, becomes an invalidAnswer ApiError that carries the path and the whole answer, so
 * callers see one kind of failure for any malformed answer. Query-only POSTs serve the sign-in and
 * password calls. The helpers at the end sign e-mail addresses and store login results in the
 * background.
 */
#include "data/BackendApi.h"

#include "base/Crypto.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"

namespace kivo {

ApiClient& ApiHolder::client() const {
    // A holder built without a client throws on the first call instead of dereferencing null. Each
    // method calls client() before sending, so nothing goes out.
    if (!client_) throw ApiError(ApiErrorKind::unknown, QStringLiteral("no API client for this call"));
    return *client_;
}

namespace {
QString url(const ApiClient& c, const char* path) {
    // Every path is joined to the configured base, never to the endpoint in use.
    return c.settings().apiBaseUrl + QLatin1String(path);
}

std::string text(const QString& s) {
    return s.toStdString();
}

// A `data` of the wrong kind fails the call like a broken answer; the answer rides along.
[[noreturn]] void kindError(const char* path, const std::string& what, const Json& answer) {
    // The message is the path, a colon, then the detail, for example "data: expected boolean, got
    // " followed by the kind name. Status 200 and the full answer travel with the error.
    throw ApiError(ApiErrorKind::invalidAnswer,
                   QStringLiteral("%1: %2").arg(QLatin1String(path), QString::fromStdString(what)), 200,
                   answer, true);
}

// A non-object answer, or one without data, yields a static null Json, so the checks below see
// null instead of failing on lookup. The returned reference stays valid after the call.
const Json& dataOf(const Json& answer) {
    static const Json none;
    if (!answer.is_object()) return none;
    auto it = answer.find("data");
    return it == answer.end() ? none : *it;
}

void expectKind(const char* path, const Json& answer, bool ok, const char* expected) {
    if (!ok)
        kindError(path, std::string("data: expected ") + expected + ", got " + jsonKindName(dataOf(answer)),
                  answer);
}

// A RecordError from parsing becomes the same invalidAnswer error. kindError never returns, so no
// value is needed after the catch.
template <class R> R record(const char* path, const Json& answer) {
    try {
        return R::fromMap(dataOf(answer));
    } catch (const RecordError& e) {
        kindError(path, e.what(), answer);
    }
}

// A list whose parsing throws RecordError fails as a whole with invalidAnswer.
template <class R> std::vector<R> recordList(const char* path, const Json& answer) {
    try {
        return recordListFromJson<R>(dataOf(answer));
    } catch (const RecordError& e) {
        kindError(path, e.what(), answer);
    }
}

const Json& map(const char* path, const Json& answer) {
    expectKind(path, answer, dataOf(answer).is_object(), "object");
    return dataOf(answer);
}

bool boolean(const char* path, const Json& answer) {
    expectKind(path, answer, dataOf(answer).is_boolean(), "boolean");
    return dataOf(answer).get<bool>();
}

qint64 integer(const char* path, const Json& answer) {
    const Json& d = dataOf(answer);
    expectKind(path, answer, d.is_number_integer(), "integer");
    // An unsigned value above the largest qint64, such as 2^63, would not fit the conversion, so
    // it fails instead of being converted.
    if (d.is_number_unsigned() && d.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        kindError(path, "data: integer out of range", answer);
    return d.get<qint64>();
}

QString textData(const char* path, const Json& answer) {
    expectKind(path, answer, dataOf(answer).is_string(), "text");
    return QString::fromStdString(dataOf(answer).get<std::string>());
}

// A text member of the `data` map.
const Json& member(const char* path, const Json& answer, const char* name) {
    // Fails when data is not an object or lacks the named member. The member's kind is left for
    // the caller to check.
    const Json& d = map(path, answer);
    auto it = d.find(name);
    if (it == d.end()) kindError(path, std::string("data.") + name + ": missing", answer);
    return *it;
}

QCoro::Task<Json> get(ApiClient& c, const char* path, Json query = Json::object()) {
    co_return co_await apiGet(c, url(c, path), std::move(query));
}
QCoro::Task<Json> postBody(ApiClient& c, const char* path, Json body) {
    co_return co_await apiPost(c, url(c, path), std::move(body));
}
// The sign-in and password calls: fields in the query, no body.
QCoro::Task<Json> postQuery(ApiClient& c, const char* path, Json query) {
    // std::nullopt sends no body; the fields travel only in the query.
    co_return co_await apiPost(c, url(c, path), std::nullopt, std::move(query));
}

constexpr const char* kUserInfo = "/api/v1/user/info";
constexpr const char* kGetSubscribe = "/api/v1/user/getSubscribe";
constexpr const char* kCommConfig = "/api/v1/user/comm/config";
constexpr const char* kUserPlan = "/api/v1/user/plan/fetch";
constexpr const char* kGuestPlans = "/api/v1/guest/plan/fetch";
constexpr const char* kServers = "/api/v1/user/server/fetch";
constexpr const char* kNotices = "/api/v1/user/notice/fetch";
constexpr const char* kCustomTranslate = "/api/v1/customTranslate";
constexpr const char* kPromotion = "/api/v1/promotion";
constexpr const char* kShareData = "/api/v1/share/data";
constexpr const char* kInviteSave = "/api/v1/user/invite/save";
constexpr const char* kInviteFetch = "/api/v1/user/invite/fetch";
constexpr const char* kOrderSave = "/api/v1/user/order/save";
constexpr const char* kOrderCheckout = "/api/v1/user/order/checkout";
constexpr const char* kOrderCheck = "/api/v1/user/order/check";
constexpr const char* kOrderDetail = "/api/v1/user/order/detail";
constexpr const char* kOrderCancel = "/api/v1/user/order/cancel";
constexpr const char* kOrders = "/api/v1/user/order/fetch";
constexpr const char* kPaymentMethods = "/api/v1/user/order/getPaymentMethod";
constexpr const char* kCouponCheck = "/api/v1/user/coupon/check";
constexpr const char* kLogin = "/api/v1/passport/auth/login";
constexpr const char* kRegister = "/api/v1/passport/auth/register";
constexpr const char* kForget = "/api/v1/passport/auth/forget";
constexpr const char* kSendEmailVerify = "/api/v1/passport/comm/sendEmailVerify";
constexpr const char* kQuickLoginUrl = "/api/v1/passport/auth/getQuickLoginUrl";
constexpr const char* kSubscribeContent = "/api/v1/custom/getSubscribeContent";
constexpr const char* kOptimizeIps = "/api/v1/optimize/getips";
constexpr const char* kAppConfig = "/api/v1/appConfig";
constexpr const char* kUpgrade = "/api/v1/upgrade";
constexpr const char* kEmergencyNotice = "/api/v1/emergencyNotice";
constexpr const char* kSendEmailToUser = "/api/v1/custom/sendEmailToUser";
} // namespace

// ---- AccountApi

QCoro::Task<UserInfo> AccountApi::fetchUserInfo()  const {
    ApiClient& c = client();
    co_return record<UserInfo>(kUserInfo, co_await get(c, kUserInfo));
}

QCoro::Task<SubscribeInfo> AccountApi::fetchSubscribe()  const {
    ApiClient& c = client();
    co_return record<SubscribeInfo>(kGetSubscribe, co_await get(c, kGetSubscribe));
}

QCoro::Task<CommonConfig> AccountApi::fetchCommonConfig()  const {
    ApiClient& c = client();
    co_return record<CommonConfig>(kCommConfig, co_await get(c, kCommConfig));
}

QCoro::Task<PlanInfo> AccountApi::fetchUserPlan(qint64 planId)  const {
    ApiClient& c = client();
    // The plan id goes in the query as a number.
    co_return record<PlanInfo>(kUserPlan, co_await get(c, kUserPlan, Json{{"id", planId}}));
}

QCoro::Task<bool> AccountApi::createInviteCode()  const {
    ApiClient& c = client();
    // Creating an invite code is a GET whose data must be a boolean.
    co_return boolean(kInviteSave, co_await get(c, kInviteSave));
}

QCoro::Task<Json> AccountApi::fetchInviteData()  const {
    ApiClient& c = client();
    co_return map(kInviteFetch, co_await get(c, kInviteFetch));
}

QCoro::Task<Json> AccountApi::fetchShareData()  const {
    ApiClient& c = client();
    co_return map(kShareData, co_await get(c, kShareData));
}

QCoro::Task<LoginResult> AccountApi::loginAccount(QString email, QString password)  const {
    ApiClient& c = client();
    co_return record<LoginResult>(
        kLogin, co_await postQuery(c, kLogin, Json{{"email", text(email)}, {"password", text(password)}}));
}

QCoro::Task<Json> AccountApi::registerAccount(Json fields) const {
    ApiClient& c = client();
    // A non-object is replaced by an empty object, so the call still goes out, with no fields.
    if (!fields.is_object()) fields = Json::object();
    // The data is returned as it is, of any kind, without a check.
    co_return dataOf(co_await postQuery(c, kRegister, std::move(fields)));
}

QCoro::Task<bool> AccountApi::resetPassword(QString email, QString password, QString emailCode)  const {
    ApiClient& c = client();
    co_return boolean(kForget, co_await postQuery(c, kForget, Json{{"email", text(email)},
                                                                {"password", text(password)},
                                                                {"email_code", text(emailCode)}}));
}

QCoro::Task<bool> AccountApi::sendEmailVerifyCode(QString email)  const {
    ApiClient& c = client();
    // The e-mail is signed with the installation's key, and the hex HMAC travels in a second query
    // field next to the address.
    const QString signature = signEmailForVerification(email, c.settings().secrets.emailSignKey);
    co_return boolean(
        kSendEmailVerify,
        co_await postQuery(c, kSendEmailVerify, Json{{"email", text(email)}, {"kivovpn", text(signature)}}));
}

QCoro::Task<QString> AccountApi::fetchQuickLoginUrl(QString redirect)  const {
    ApiClient& c = client();
    co_return textData(kQuickLoginUrl,
                       co_await postQuery(c, kQuickLoginUrl, Json{{"redirect", text(redirect)}}));
}

QCoro::Task<QString> AccountApi::fetchSubscribeContentText(QString subscribeUrl)  const {
    ApiClient& c = client();
    const Json answer = co_await postBody(c, kSubscribeContent, Json{{"subscribeUrl", text(subscribeUrl)}});
    const Json& content = member(kSubscribeContent, answer, "subscribeContent");
    // The member must be text. A missing member has already failed inside member.
    if (!content.is_string())
        kindError(kSubscribeContent,
                  std::string("data.subscribeContent: expected text, got ") + jsonKindName(content), answer);
    co_return QString::fromStdString(content.get<std::string>());
}

// ---- OrderApi

QCoro::Task<QString> OrderApi::createOrder(QString period, qint64 planId, std::optional<QString> couponCode)  const {
    ApiClient& c = client();
    Json body = {{"period", text(period)}, {"plan_id", planId}};
    // An empty coupon code counts as none, and the field is left out of the body.
    if (couponCode && !couponCode->isEmpty()) body["coupon_code"] = text(*couponCode);
    co_return textData(kOrderSave, co_await postBody(c, kOrderSave, std::move(body)));
}

QCoro::Task<Json> OrderApi::checkoutOrder(QString tradeNo, qint64 methodId)  const {
    ApiClient& c = client();
    const Json answer =
        co_await postBody(c, kOrderCheckout, Json{{"trade_no", text(tradeNo)}, {"method", methodId}});
    // The whole answer is returned, not its data, and it only has to be an object.
    if (!answer.is_object())
        kindError(kOrderCheckout, std::string("expected object, got ") + jsonKindName(answer), answer);
    co_return answer;
}

QCoro::Task<qint64> OrderApi::checkOrderStatus(QString tradeNo)  const {
    ApiClient& c = client();
    // The order status is the integer data, checked for range by integer.
    co_return integer(kOrderCheck, co_await get(c, kOrderCheck, Json{{"trade_no", text(tradeNo)}}));
}

QCoro::Task<OrderInfo> OrderApi::fetchOrderDetail(QString tradeNo)  const {
    ApiClient& c = client();
    co_return record<OrderInfo>(kOrderDetail, co_await get(c, kOrderDetail, Json{{"trade_no", text(tradeNo)}}));
}

QCoro::Task<bool> OrderApi::cancelOrder(QString tradeNo)  const {
    ApiClient& c = client();
    co_return boolean(kOrderCancel, co_await postBody(c, kOrderCancel, Json{{"trade_no", text(tradeNo)}}));
}

QCoro::Task<std::vector<OrderInfo>> OrderApi::fetchOrders()  const {
    ApiClient& c = client();
    co_return recordList<OrderInfo>(kOrders, co_await get(c, kOrders));
}

QCoro::Task<std::vector<PaymentMethodInfo>> OrderApi::fetchPaymentMethods()  const {
    ApiClient& c = client();
    co_return recordList<PaymentMethodInfo>(kPaymentMethods, co_await get(c, kPaymentMethods));
}

QCoro::Task<Json> OrderApi::checkCoupon(QString code, qint64 planId)  const {
    ApiClient& c = client();
    co_return map(kCouponCheck,
                  co_await postBody(c, kCouponCheck, Json{{"code", text(code)}, {"plan_id", planId}}));
}

QCoro::Task<> OrderApi::sendEmailToUser(QString email, QString emailType)  const {
    ApiClient& c = client();
    // The answer is awaited but not checked; only a failure of the call itself reaches the caller.
    co_await postBody(c, kSendEmailToUser, Json{{"email", text(email)}, {"email_type", text(emailType)}});
}

// ---- ServerApi

QCoro::Task<std::vector<ServerInfo>> ServerApi::fetchServers()  const {
    ApiClient& c = client();
    co_return recordList<ServerInfo>(kServers, co_await get(c, kServers));
}

QCoro::Task<QStringList> ServerApi::fetchOptimizeIps(QString englishCountryName)  const {
    ApiClient& c = client();
    const Json answer = co_await postBody(c, kOptimizeIps, Json{{"country", text(englishCountryName)}});
    const Json& ips = member(kOptimizeIps, answer, "ips");
    // The ips member must be an array, and each entry must be text. One non-text entry fails the
    // whole list instead of being skipped.
    if (!ips.is_array())
        kindError(kOptimizeIps, std::string("data.ips: expected array, got ") + jsonKindName(ips), answer);
    QStringList out;
    for (const Json& ip : ips) {
        if (!ip.is_string())
            kindError(kOptimizeIps, std::string("data.ips: expected texts, got ") + jsonKindName(ip), answer);
        out << QString::fromStdString(ip.get<std::string>());
    }
    co_return out;
}

// ---- the other holders

QCoro::Task<std::vector<NoticeInfo>> NoticeApi::fetchNotices()  const {
    ApiClient& c = client();
    co_return recordList<NoticeInfo>(kNotices, co_await get(c, kNotices));
}

QCoro::Task<std::vector<PlanInfo>> GuestPlanApi::fetchGuestPlans()  const {
    ApiClient& c = client();
    co_return recordList<PlanInfo>(kGuestPlans, co_await get(c, kGuestPlans));
}

QCoro::Task<Json> PromotionApi::fetchPromotion()  const {
    ApiClient& c = client();
    const Json answer = co_await get(c, kPromotion);
    // A null or missing data means no promotion and yields an empty object instead of an error.
    if (dataOf(answer).is_null()) co_return Json::object();
    co_return map(kPromotion, answer);
}

QCoro::Task<Json> AppInfoApi::fetchUpgradeInfo()  const {
    ApiClient& c = client();
    co_return map(kUpgrade, co_await get(c, kUpgrade));
}

QCoro::Task<Json> AppInfoApi::fetchEmergencyNotice()  const {
    ApiClient& c = client();
    co_return map(kEmergencyNotice, co_await get(c, kEmergencyNotice));
}

QCoro::Task<AppConfig> AppConfigApi::fetchAppConfig()  const {
    ApiClient& c = client();
    co_return record<AppConfig>(kAppConfig, co_await get(c, kAppConfig));
}

QCoro::Task<Json> AppConfigApi::fetchCustomTranslations()  const {
    ApiClient& c = client();
    co_return map(kCustomTranslate, co_await get(c, kCustomTranslate));
}

// ---- helpers

QString signEmailForVerification(const QString& email, const QString& signKey) {
    // HMAC-SHA256 over the UTF-8 e-mail with the UTF-8 key, written as 64 lower-case hex
    // characters.
    return QString::fromLatin1(hmacSha256(signKey.toUtf8(), email.toUtf8()).toHex());
}

QCoro::Task<bool> saveToken(LoginResult result) {
    // The result is whatever setStringPreference reports for storing the token.
    co_return co_await setStringPreference(pref::token, result.token);
}

QCoro::Task<bool> saveAuthData(LoginResult result) {
    co_return co_await setStringPreference(pref::auth_data, result.auth_data);
}

void storeLoginTokens(const LoginResult& result) {
    // Both saves start in the background and are not awaited, so the caller goes on before either
    // value is stored.
    spawn(saveToken(result), QStringLiteral("保存登录令牌"));
    spawn(saveAuthData(result), QStringLiteral("保存登录认证"));
}

UserInfo storeLoggedInUser(UserController* user, UserInfo info) {
    // The info is returned at once, whether or not a user controller was given and whether or not
    // its save has finished.
    if (user) spawn(user->setUserInfo(info), QStringLiteral("保存用户信息"));
    return info;
}

} // namespace kivo
