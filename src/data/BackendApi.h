#pragma once

// Every backend call of the client, grouped into stateless holders. Each call is one apiGet or apiPost
// of the configured gateway base followed by its path; the result is the answer's `data` read as the
// kind the call promises. Nothing is caught here: a failed request, and a `data` of another kind
// (ApiError with ApiErrorKind::invalidAnswer), reach the caller.
//
// The calls are static, so a call in flight never depends on the holder that started it; controllers
// still keep one holder each and call through it.

#include "data/ApiClient.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo {

// User, subscription, plans of the user, invitations, sign-in and password calls.
class AccountApi {
public:
    static QCoro::Task<UserInfo> fetchUserInfo();
    static QCoro::Task<SubscribeInfo> fetchSubscribe();
    static QCoro::Task<CommonConfig> fetchCommonConfig();
    static QCoro::Task<PlanInfo> fetchUserPlan(qint64 planId);
    // True when the backend made a new invitation code.
    static QCoro::Task<bool> createInviteCode();
    // The map with `codes` (objects with `code`) and `stat` (its element 3 the bonus rate).
    static QCoro::Task<Json> fetchInviteData();
    // The share texts (among them `latest_download_page`).
    static QCoro::Task<Json> fetchShareData();

    // POSTs whose fields travel as query items, with no body.
    static QCoro::Task<LoginResult> loginAccount(QString email, QString password);
    // `fields`: email, password and invite_code; the answer's `data` map.
    static QCoro::Task<Json> registerAccount(Json fields);
    static QCoro::Task<bool> resetPassword(QString email, QString password, QString emailCode);
    // Signs the address itself (signEmailForVerification).
    static QCoro::Task<bool> sendEmailVerifyCode(QString email);
    // The web panel's sign-in link that leads on to `redirect` (e.g. "/order").
    static QCoro::Task<QString> fetchQuickLoginUrl(QString redirect);

    // The profile text behind a subscription URL (`data`.`subscribeContent`); writing it to the
    // profile file belongs to the profile download.
    static QCoro::Task<QString> fetchSubscribeContentText(QString subscribeUrl);
};

// Orders, payment methods and coupons.
class OrderApi {
public:
    // The trade number. `coupon_code` is sent only for a non-empty coupon.
    static QCoro::Task<QString> createOrder(QString period, qint64 planId,
                                            std::optional<QString> couponCode = std::nullopt);
    // The whole answer: `type` 1 with a payment URL in `data`, or 0 with a text for a QR code.
    static QCoro::Task<Json> checkoutOrder(QString tradeNo, qint64 methodId);
    // The order's status (OrderStatus).
    static QCoro::Task<qint64> checkOrderStatus(QString tradeNo);
    static QCoro::Task<OrderInfo> fetchOrderDetail(QString tradeNo);
    static QCoro::Task<bool> cancelOrder(QString tradeNo);
    static QCoro::Task<std::vector<OrderInfo>> fetchOrders();
    static QCoro::Task<std::vector<PaymentMethodInfo>> fetchPaymentMethods();
    // The coupon's map (read as CouponInfo by the order flow).
    static QCoro::Task<Json> checkCoupon(QString code, qint64 planId);
    // Asks the backend to mail the user (`emailType` e.g. "PAYMENT_FAILED"); the answer is not read.
    static QCoro::Task<> sendEmailToUser(QString email, QString emailType);
};

// Servers and optimized addresses.
class ServerApi {
public:
    static QCoro::Task<std::vector<ServerInfo>> fetchServers();
    // Candidate addresses for a region, by its English name (`data`.`ips`).
    static QCoro::Task<QStringList> fetchOptimizeIps(QString englishCountryName);
};

class NoticeApi {
public:
    static QCoro::Task<std::vector<NoticeInfo>> fetchNotices();
};

class GuestPlanApi {
public:
    static QCoro::Task<std::vector<PlanInfo>> fetchGuestPlans();
};

class PromotionApi {
public:
    // The promotion map; an empty map when the backend has none (`data` null).
    static QCoro::Task<Json> fetchPromotion();
};

// Upgrade record and emergency notice.
class AppInfoApi {
public:
    // Platform name to its upgrade record.
    static QCoro::Task<Json> fetchUpgradeInfo();
    // `show`, `content_en`, `content_zh`.
    static QCoro::Task<Json> fetchEmergencyNotice();
};

// App configuration and the server-supplied translations.
class AppConfigApi {
public:
    static QCoro::Task<AppConfig> fetchAppConfig();
    static QCoro::Task<Json> fetchCustomTranslations();
};

// The `kivovpn` item of the verification-code call: HMAC-SHA256 of the address under the installation's
// e-mail signature key, as 64 lower-case hex digits.
QString signEmailForVerification(const QString& email);

// After a sign-in: starts the writes of `token` and then `auth_data` without waiting for them.
void storeLoginTokens(const LoginResult& result);
// After a sign-in: puts the user into UserController and returns the record.
UserInfo storeLoggedInUser(UserInfo info);

} // namespace kivo
