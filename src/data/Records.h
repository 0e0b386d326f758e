#pragma once

// The backend's records: plain values read strictly from the `data` of an answer, written back as maps
// with the same keys in field order, and (for the cached ones) as one JSON text.
//
// Reading rules shared by every record:
// - a missing key and a JSON null both count as missing; a missing field without a default, or a value
//   of another kind, fails the whole read with RecordError ("UserInfo.banned: expected integer, got
//   string"); nothing partial is returned;
// - integers are 64-bit signed; a real where an integer is required is a kind error (1.5, and 1.0 too);
// - time fields arrive as whole Unix seconds and are kept as local date-times; the map form writes
//   them back as whole seconds. Fields documented as "Unix seconds" stay plain integers;
// - "any" fields take the value as it comes, null and absence included (they read as null);
// - keys the record does not know are ignored.

#include "base/Json.h"
#include "data/RecordFields.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// `fromMap` reads a JSON object (the `data` of an answer, or an element of a list answer) by the
// record's field table in Records.cpp; `fromJson` is the same reader. `toMap` writes every key in field
// order, none as null, nested records as objects.
#define KIVO_RECORD_FORMS(T)                                                                                 \
    static constexpr const char* recordName = #T;                                                            \
    static T fromMap(const Json& map);                                                                       \
    static T fromJson(const Json& map) {                                                                     \
        return fromMap(map);                                                                                 \
    }                                                                                                        \
    Json toMap() const;                                                                                      \
    bool operator==(const T&) const = default;

// The cached records also have a JSON-text form: the compact encoding of the map form. `fromJsonText`
// fails with RecordError on a text that is not a JSON object or does not read.
#define KIVO_RECORD_TEXT_FORM(T)                                                                             \
    std::string toJsonText() const;                                                                          \
    std::string toJson() const {                                                                             \
        return toJsonText();                                                                                 \
    }                                                                                                        \
    static T fromJsonText(std::string_view text);

// A time field: local date-time of the Unix seconds sent by the backend.
using RecordTime = QDateTime;

// From /api/v1/user/info; cached under USER_INFO as its map form.
struct UserInfo {
    QString email;
    qint64 transfer_enable = 0; // bytes
    std::optional<RecordTime> last_login_at;
    std::optional<RecordTime> created_at;
    qint64 banned = 0; // 1 = the account is banned
    qint64 remind_expire = 0;
    qint64 remind_traffic = 0;
    std::optional<RecordTime> expired_at;
    qint64 balance = 0;            // cents
    qint64 commission_balance = 0; // cents
    std::optional<qint64> plan_id;
    Json discount;
    Json commission_rate;
    Json telegram_id;
    QString uuid;
    QString avatar_url;

    KIVO_RECORD_FORMS(UserInfo)
    KIVO_RECORD_TEXT_FORM(UserInfo)
};

// `reset_traffic_method` of a plan.
enum class TrafficResetMethod : qint64 {
    FirstOfMonth = 0, // "1st_monthly"
    Monthly = 1,      // "monthly_reset"
    NoReset = 2,      // "no_reset"
    FirstOfYear = 3,  // "1st_yearly"
    Yearly = 4,       // "annual_reset"
};

// From /api/v1/guest/plan/fetch (list) and /api/v1/user/plan/fetch; nested in subscriptions and orders;
// the plan list is cached under SERVER_PLANS as an array of plan texts.
struct PlanInfo {
    qint64 id = 0;
    qint64 group_id = 0;
    qint64 transfer_enable = 0; // gigabytes
    QString name;
    qint64 show = 0;
    Json sort; // the plan list's sort key, as sent
    qint64 renew = 0;
    std::optional<QString> content;
    // Prices in cents; none = not offered.
    std::optional<qint64> month_price;
    std::optional<qint64> quarter_price;
    std::optional<qint64> half_year_price;
    std::optional<qint64> year_price;
    std::optional<qint64> two_year_price;
    std::optional<qint64> three_year_price;
    std::optional<qint64> onetime_price;
    std::optional<qint64> reset_price;
    std::optional<qint64> reset_traffic_method; // TrafficResetMethod, other values possible
    std::optional<RecordTime> created_at;
    std::optional<RecordTime> updated_at;

    KIVO_RECORD_FORMS(PlanInfo)
    KIVO_RECORD_TEXT_FORM(PlanInfo)
};

// From /api/v1/user/getSubscribe; cached under USER_SUBSCRIBE as its map form (the plan nested as an
// object).
struct SubscribeInfo {
    qint64 plan_id = 0; // absent or null reads as 0
    QString token;
    std::optional<qint64> expired_at; // Unix seconds; none = does not expire
    qint64 u = 0;                     // bytes uploaded
    qint64 d = 0;                     // bytes downloaded
    qint64 transfer_enable = 0;       // bytes
    QString email;
    std::optional<PlanInfo> plan;
    QString subscribe_url;
    std::optional<qint64> reset_day;

    KIVO_RECORD_FORMS(SubscribeInfo)
    KIVO_RECORD_TEXT_FORM(SubscribeInfo)
};

// From /api/v1/user/server/fetch (list); cached under SERVER_NODE_LIST as an array of server texts.
struct ServerInfo {
    qint64 id = 0;
    QStringList group_id; // absent reads as empty
    std::optional<qint64> parent_id;
    QStringList tags; // absent reads as empty
    QString name;     // the node name
    QString rate;
    QString host;
    qint64 port = 0;
    qint64 server_port = 0;
    QString cipher;        // absent reads as empty
    qint64 show = 0;       // absent reads as 0
    qint64 sort = 0;       // absent reads as 0
    qint64 created_at = 0; // Unix seconds; absent reads as 0
    qint64 updated_at = 0; // Unix seconds; absent reads as 0
    QString type;          // absent reads as empty
    QString last_check_at; // absent reads as empty

    KIVO_RECORD_FORMS(ServerInfo)
    KIVO_RECORD_TEXT_FORM(ServerInfo)
};

// From /api/v1/user/notice/fetch (list); the kept notices are cached under NOTICE as notice texts.
struct NoticeInfo {
    qint64 id = 0;
    QString title;
    QString content; // HTML body
    std::optional<QStringList> tags;
    std::optional<QString> img_url;
    qint64 created_at = 0; // Unix seconds
    qint64 updated_at = 0; // Unix seconds

    KIVO_RECORD_FORMS(NoticeInfo)
    KIVO_RECORD_TEXT_FORM(NoticeInfo)
};

// From /api/v1/user/comm/config; cached under USER_CONFIG as its map form.
struct CommonConfig {
    qint64 is_telegram = 0;
    std::optional<QString> telegram_discuss_link;
    std::optional<QString> stripe_pk;
    QStringList withdraw_methods;
    qint64 withdraw_close = 0;
    QString currency;
    QString currency_symbol;
    qint64 commission_distribution_enable = 0;
    std::optional<QString> commission_distribution_l1;
    std::optional<QString> commission_distribution_l2;
    std::optional<QString> commission_distribution_l3;

    KIVO_RECORD_FORMS(CommonConfig)
    KIVO_RECORD_TEXT_FORM(CommonConfig)
};

// From /api/v1/appConfig; held by the app controller, not cached. SHA-256 sums are lower-case hex.
struct AppConfig {
    std::optional<QString> country_mmdb_url;
    std::optional<QString> country_mmdb_sha256;
    std::optional<QString> geo_ip_dat_url;
    std::optional<QString> geo_ip_dat_sha256;
    std::optional<QString> geo_site_dat_url;
    std::optional<QString> geo_site_dat_sha256;
    std::optional<QString> geo_ip_dat_url_ios;
    std::optional<QString> geo_ip_dat_sha256_ios;
    std::optional<QString> geo_site_dat_url_ios;
    std::optional<QString> geo_site_dat_sha256_ios;
    std::optional<bool> custom_plan;

    KIVO_RECORD_FORMS(AppConfig)
};

// `status` of an order and the answer of the status check; 3 and 4 are further states.
enum class OrderStatus : qint64 {
    Pending = 0,
    Paid = 1,
    Cancelled = 2,
};

// From /api/v1/user/order/detail and /api/v1/user/order/fetch (list); the order list is cached under
// ORDER_LIST as an array of order texts.
struct OrderInfo {
    std::optional<qint64> invite_user_id;
    qint64 plan_id = 0;
    std::optional<qint64> coupon_id;
    std::optional<qint64> payment_id;
    qint64 type = 0;
    QString period; // a period key
    QString trade_no;
    std::optional<QString> callback_no;
    // Amounts in cents.
    std::optional<qint64> total_amount;
    std::optional<qint64> handling_amount;
    std::optional<qint64> discount_amount;
    std::optional<qint64> surplus_amount;
    std::optional<qint64> refund_amount;
    std::optional<qint64> balance_amount;
    // Elements may arrive as numbers or numeric texts; kept as integers.
    std::optional<std::vector<qint64>> surplus_order_ids;
    qint64 status = 0; // OrderStatus
    qint64 commission_status = 0;
    qint64 commission_balance = 0; // cents
    std::optional<qint64> actual_commission_balance;
    std::optional<RecordTime> paid_at;
    RecordTime created_at;
    RecordTime updated_at;
    PlanInfo plan;

    KIVO_RECORD_FORMS(OrderInfo)
    KIVO_RECORD_TEXT_FORM(OrderInfo)
};

// From /api/v1/user/coupon/check.
struct CouponInfo {
    qint64 id = 0;
    QString code;
    QString name;
    qint64 type = 0;
    qint64 value = 0;
    qint64 show = 0;
    std::optional<qint64> limit_use;
    std::optional<qint64> limit_use_with_user;
    std::optional<std::vector<qint64>> limit_plan_ids;
    std::optional<QStringList> limit_period; // period keys
    qint64 started_at = 0;                   // Unix seconds
    qint64 ended_at = 0;                     // Unix seconds
    qint64 created_at = 0;                   // Unix seconds
    qint64 updated_at = 0;                   // Unix seconds

    KIVO_RECORD_FORMS(CouponInfo)
};

// From /api/v1/user/order/getPaymentMethod (list). `id` is sent as `method` at checkout.
struct PaymentMethodInfo {
    qint64 id = 0;
    QString name;
    QString payment;
    QString icon;
    std::optional<qint64> handling_fee_fixed; // cents
    std::optional<QString> handling_fee_percent;

    KIVO_RECORD_FORMS(PaymentMethodInfo)
};

// From /api/v1/passport/auth/login. Both values are secrets: never log them.
struct LoginResult {
    QString token;
    QString auth_data;

    KIVO_RECORD_FORMS(LoginResult)
};

#undef KIVO_RECORD_FORMS
#undef KIVO_RECORD_TEXT_FORM

// Reads a list answer: `data` must be an array whose every element is an object that reads as R; the
// order is kept. A bad element fails the whole list, naming its index ("PlanInfo[2]: PlanInfo.id: ...").
template <class R> std::vector<R> recordListFromJson(const Json& data) {
    if (!data.is_array()) {
        throw RecordError(std::string(R::recordName) + " list: expected array, got " + jsonKindName(data));
    }
    std::vector<R> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        try {
            out.push_back(R::fromMap(data[i]));
        } catch (const RecordError& e) {
            throw RecordError(std::string(R::recordName) + "[" + std::to_string(i) + "]: " + e.what());
        }
    }
    return out;
}

} // namespace kivo
