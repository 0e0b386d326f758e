#pragma once

// Every backend call of the client, grouped into holders of the API client they go through (the
// start-up hands the program's one client to who holds them). Each call is one apiGet or apiPost of
// the client's configured gateway base followed by its path; the result is the answer's `data` read as
// the kind the call promises. Nothing is caught here: a failed request, and a `data` of another kind
// (ApiError with ApiErrorKind::invalidAnswer), reach the caller; so does a call of a holder without a
// client.
//
// A call reads its holder only as it starts, so a call in flight never depends on the holder that
// started it; controllers keep one holder each and call through it.

#include "data/ApiClient.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo {

// What every holder keeps: the client its calls go through (none: every call fails).
class ApiHolder {
public:
    explicit ApiHolder(ApiClient* client = nullptr)
        : client_(client) {}
    ApiClient* apiClient() const { return client_; }

protected:
    ApiClient& client() const;

private:
    ApiClient* client_;
};

// User, subscription, plans of the user, invitations, sign-in and password calls.
class AccountApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    QCoro::Task<UserInfo> fetchUserInfo() const;
    QCoro::Task<SubscribeInfo> fetchSubscribe() const;
    QCoro::Task<CommonConfig> fetchCommonConfig() const;
    QCoro::Task<PlanInfo> fetchUserPlan(qint64 planId) const;
    // True when the backend made a new invitation code.
    QCoro::Task<bool> createInviteCode() const;
    // The map with `codes` (objects with `code`) and `stat` (its element 3 the bonus rate).
    QCoro::Task<Json> fetchInviteData() const;
    // The share texts (among them `latest_download_page`).
    QCoro::Task<Json> fetchShareData() const;

    // POSTs whose fields travel as query items, with no body.
    QCoro::Task<LoginResult> loginAccount(QString email, QString password) const;
    // `fields`: email, password and invite_code; the answer's `data` as it came. Nobody reads it, so
    // its kind is not checked: an account the backend created is never reported as a failure.
    QCoro::Task<Json> registerAccount(Json fields) const;
    QCoro::Task<bool> resetPassword(QString email, QString password, QString emailCode) const;
    // Signs the address itself (signEmailForVerification).
    QCoro::Task<bool> sendEmailVerifyCode(QString email) const;
    // The web panel's sign-in link that leads on to `redirect` (e.g. "/order").
    QCoro::Task<QString> fetchQuickLoginUrl(QString redirect) const;

    // The profile text behind a subscription URL (`data`.`subscribeContent`); writing it to the
    // profile file belongs to the profile download.
    QCoro::Task<QString> fetchSubscribeContentText(QString subscribeUrl) const;
};

// Orders, payment methods and coupons.
class OrderApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    // The trade number. `coupon_code` is sent only for a non-empty coupon.
    QCoro::Task<QString> createOrder(QString period, qint64 planId,
                                            std::optional<QString> couponCode = std::nullopt) const;
    // The whole answer: `type` 1 with a payment URL in `data`, or 0 with a text for a QR code.
    QCoro::Task<Json> checkoutOrder(QString tradeNo, qint64 methodId) const;
    // The order's status (OrderStatus).
    QCoro::Task<qint64> checkOrderStatus(QString tradeNo) const;
    QCoro::Task<OrderInfo> fetchOrderDetail(QString tradeNo) const;
    QCoro::Task<bool> cancelOrder(QString tradeNo) const;
    QCoro::Task<std::vector<OrderInfo>> fetchOrders() const;
    QCoro::Task<std::vector<PaymentMethodInfo>> fetchPaymentMethods() const;
    // The coupon's map (read as CouponInfo by the order flow).
    QCoro::Task<Json> checkCoupon(QString code, qint64 planId) const;
    // Asks the backend to mail the user (`emailType` e.g. "PAYMENT_FAILED"); the answer is not read.
    QCoro::Task<> sendEmailToUser(QString email, QString emailType) const;
};

// Servers and optimized addresses.
class ServerApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    QCoro::Task<std::vector<ServerInfo>> fetchServers() const;
    // Candidate addresses for a region, by its English name (`data`.`ips`).
    QCoro::Task<QStringList> fetchOptimizeIps(QString englishCountryName) const;
};

class NoticeApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    QCoro::Task<std::vector<NoticeInfo>> fetchNotices() const;
};

class GuestPlanApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    QCoro::Task<std::vector<PlanInfo>> fetchGuestPlans() const;
};

class PromotionApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    // The promotion map; an empty map when the backend has none (`data` null).
    QCoro::Task<Json> fetchPromotion() const;
};

// Upgrade record and emergency notice.
class AppInfoApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    // Platform name to its upgrade record.
    QCoro::Task<Json> fetchUpgradeInfo() const;
    // `show`, `content_en`, `content_zh`.
    QCoro::Task<Json> fetchEmergencyNotice() const;
};

// App configuration and the server-supplied translations.
class AppConfigApi : public ApiHolder {
public:
    using ApiHolder::ApiHolder;

    QCoro::Task<AppConfig> fetchAppConfig() const;
    QCoro::Task<Json> fetchCustomTranslations() const;
};

// The `kivovpn` item of the verification-code call: HMAC-SHA256 of the address under the installation's
// e-mail signature key (`signKey`), as 64 lower-case hex digits.
QString signEmailForVerification(const QString& email, const QString& signKey);

// After a sign-in: the writes of `token` and `auth_data`. Each puts its value into the open store
// before its first wait, so the next request already carries it.
QCoro::Task<bool> saveToken(LoginResult result);
QCoro::Task<bool> saveAuthData(LoginResult result);
// Starts saveToken and then saveAuthData without waiting for them.
void storeLoginTokens(const LoginResult& result);
// After a sign-in: puts the user into `user` (none: nowhere) and returns the record.
class UserController;
UserInfo storeLoggedInUser(UserController* user, UserInfo info);

} // namespace kivo
