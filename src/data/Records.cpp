/*
 * Gives each record type its reader and map writer by pairing it with a constexpr table of fields.
 * The macros expand to fromMap and toMap, which hand that table to readRecord and writeRecord. The
 * table's order is therefore both the order fields are checked in (the first failure ends the
 * read) and the key order of the written map. Records kept in the preference store also get
 * toJsonText and fromJsonText, which go through the encode and decode helpers; the stored-list
 * reader calls fromJsonText on each item text.
 */
#include "data/Records.h"

namespace kivo {

using namespace fields;

namespace {

// Compact one-line text (indent -1, no spaces) with non-ASCII left as UTF-8 rather than escaped.
// The replace handler writes invalid UTF-8 bytes in a text as replacement characters instead of
// throwing, so toJsonText does not throw on such a member.
std::string encode(const Json& map) {
    return map.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parsing with exceptions turned off yields a discarded value for malformed text, which becomes a
// RecordError. Callers therefore see only RecordError, whether the text or a field is at fault.
// For example, "{" gives "UserInfo: not a JSON text". Well-formed text that is not an object, such
// as "[]", passes here and is refused by readRecord as "UserInfo: expected object, got array".
template <class R> R decode(std::string_view text) {
    const Json j = Json::parse(text.data(), text.data() + text.size(), nullptr, false);
    if (j.is_discarded()) throw RecordError(std::string(R::recordName) + ": not a JSON text");
    return R::fromMap(j);
}

} // namespace

// A record's reader and map writer walk its field table, so the table's order is the map's key order.
#define KIVO_RECORD_IMPL(T, table)                                                                           \
    T T::fromMap(const Json& map) {                                                                          \
        return readRecord<T>(map, table);                                                                    \
    }                                                                                                        \
    Json T::toMap() const {                                                                                  \
        return writeRecord(*this, table);                                                                    \
    }

// A cached record also has the JSON-text form.
#define KIVO_CACHED_RECORD_IMPL(T, table)                                                                    \
    KIVO_RECORD_IMPL(T, table)                                                                               \
    std::string T::toJsonText() const {                                                                      \
        return encode(toMap());                                                                              \
    }                                                                                                        \
    T T::fromJsonText(std::string_view text) {                                                               \
        return decode<T>(text);                                                                              \
    }

// Each record's fields in field order: the JSON key, the member and the rule; the member's type gives
// the kind.

constexpr std::tuple userInfoFields{
    required("email", &UserInfo::email),
    required("transfer_enable", &UserInfo::transfer_enable),
    orNone("last_login_at", &UserInfo::last_login_at),
    orNone("created_at", &UserInfo::created_at),
    required("banned", &UserInfo::banned),
    required("remind_expire", &UserInfo::remind_expire),
    required("remind_traffic", &UserInfo::remind_traffic),
    orNone("expired_at", &UserInfo::expired_at),
    required("balance", &UserInfo::balance),
    required("commission_balance", &UserInfo::commission_balance),
    orNone("plan_id", &UserInfo::plan_id),
    asIs("discount", &UserInfo::discount),
    asIs("commission_rate", &UserInfo::commission_rate),
    asIs("telegram_id", &UserInfo::telegram_id),
    required("uuid", &UserInfo::uuid),
    required("avatar_url", &UserInfo::avatar_url),
};
// The three asIs fields take any JSON kind, checked only for nesting depth, and read absent as
// null. Every required field must be present and non-null, so an answer lacking "uuid" fails as
// "UserInfo.uuid: missing".
KIVO_CACHED_RECORD_IMPL(UserInfo, userInfoFields)

constexpr std::tuple planInfoFields{
    required("id", &PlanInfo::id),
    required("group_id", &PlanInfo::group_id),
    required("transfer_enable", &PlanInfo::transfer_enable),
    required("name", &PlanInfo::name),
    required("show", &PlanInfo::show),
    asIs("sort", &PlanInfo::sort),
    required("renew", &PlanInfo::renew),
    orNone("content", &PlanInfo::content),
    orNone("month_price", &PlanInfo::month_price),
    orNone("quarter_price", &PlanInfo::quarter_price),
    orNone("half_year_price", &PlanInfo::half_year_price),
    orNone("year_price", &PlanInfo::year_price),
    orNone("two_year_price", &PlanInfo::two_year_price),
    orNone("three_year_price", &PlanInfo::three_year_price),
    orNone("onetime_price", &PlanInfo::onetime_price),
    orNone("reset_price", &PlanInfo::reset_price),
    orNone("reset_traffic_method", &PlanInfo::reset_traffic_method),
    orNone("created_at", &PlanInfo::created_at),
    orNone("updated_at", &PlanInfo::updated_at),
};
// sort is asIs, so a plan without it reads fine, with sort as null, and sort may be of any kind.
// Refusing a missing or mixed-kind sort is therefore left to the plan loader's sorting, not to
// this read.
KIVO_CACHED_RECORD_IMPL(PlanInfo, planInfoFields)

constexpr std::tuple subscribeInfoFields{
    orDefault("plan_id", &SubscribeInfo::plan_id, 0),
    required("token", &SubscribeInfo::token),
    orNone("expired_at", &SubscribeInfo::expired_at),
    required("u", &SubscribeInfo::u),
    required("d", &SubscribeInfo::d),
    required("transfer_enable", &SubscribeInfo::transfer_enable),
    required("email", &SubscribeInfo::email),
    orNone("plan", &SubscribeInfo::plan),
    required("subscribe_url", &SubscribeInfo::subscribe_url),
    orNone("reset_day", &SubscribeInfo::reset_day),
};
// An absent or null plan_id reads as 0 and is written back as 0. A stored copy thus holds 0 where
// the answer held null, and a later read cannot tell the two apart.
KIVO_CACHED_RECORD_IMPL(SubscribeInfo, subscribeInfoFields)

constexpr std::tuple serverInfoFields{
    required("id", &ServerInfo::id),
    orDefault("group_id", &ServerInfo::group_id),
    orNone("parent_id", &ServerInfo::parent_id),
    orDefault("tags", &ServerInfo::tags),
    required("name", &ServerInfo::name),
    required("rate", &ServerInfo::rate),
    required("host", &ServerInfo::host),
    required("port", &ServerInfo::port),
    required("server_port", &ServerInfo::server_port),
    orDefault("cipher", &ServerInfo::cipher),
    orDefault("show", &ServerInfo::show, 0),
    orDefault("sort", &ServerInfo::sort, 0),
    orDefault("created_at", &ServerInfo::created_at, 0),
    orDefault("updated_at", &ServerInfo::updated_at, 0),
    orDefault("type", &ServerInfo::type),
    orDefault("last_check_at", &ServerInfo::last_check_at),
};
// An orDefault without a fallback reads an absent or null value as the kind's empty value: the
// empty text, the empty list or 0. The four with an explicit 0 fall back to that. Because
// writeRecord writes every field, toMap emits all sixteen keys even for a record read from a
// sparse answer.
KIVO_CACHED_RECORD_IMPL(ServerInfo, serverInfoFields)

constexpr std::tuple noticeInfoFields{
    required("id", &NoticeInfo::id),
    required("title", &NoticeInfo::title),
    required("content", &NoticeInfo::content),
    orNone("tags", &NoticeInfo::tags),
    orNone("img_url", &NoticeInfo::img_url),
    required("created_at", &NoticeInfo::created_at),
    required("updated_at", &NoticeInfo::updated_at),
};
// Absent or null tags read as none, not as an empty value, and are written back as null. A stored
// notice list keeps that distinction when read again.
KIVO_CACHED_RECORD_IMPL(NoticeInfo, noticeInfoFields)

constexpr std::tuple commonConfigFields{
    required("is_telegram", &CommonConfig::is_telegram),
    orNone("telegram_discuss_link", &CommonConfig::telegram_discuss_link),
    orNone("stripe_pk", &CommonConfig::stripe_pk),
    required("withdraw_methods", &CommonConfig::withdraw_methods),
    required("withdraw_close", &CommonConfig::withdraw_close),
    required("currency", &CommonConfig::currency),
    required("currency_symbol", &CommonConfig::currency_symbol),
    required("commission_distribution_enable", &CommonConfig::commission_distribution_enable),
    orNone("commission_distribution_l1", &CommonConfig::commission_distribution_l1),
    orNone("commission_distribution_l2", &CommonConfig::commission_distribution_l2),
    orNone("commission_distribution_l3", &CommonConfig::commission_distribution_l3),
};
// withdraw_methods is required, so an answer that sends null for it fails the whole config, just
// as an absent one does.
KIVO_CACHED_RECORD_IMPL(CommonConfig, commonConfigFields)

constexpr std::tuple appConfigFields{
    orNone("country_mmdb_url", &AppConfig::country_mmdb_url),
    orNone("country_mmdb_sha256", &AppConfig::country_mmdb_sha256),
    orNone("geo_ip_dat_url", &AppConfig::geo_ip_dat_url),
    orNone("geo_ip_dat_sha256", &AppConfig::geo_ip_dat_sha256),
    orNone("geo_site_dat_url", &AppConfig::geo_site_dat_url),
    orNone("geo_site_dat_sha256", &AppConfig::geo_site_dat_sha256),
    orNone("geo_ip_dat_url_ios", &AppConfig::geo_ip_dat_url_ios),
    orNone("geo_ip_dat_sha256_ios", &AppConfig::geo_ip_dat_sha256_ios),
    orNone("geo_site_dat_url_ios", &AppConfig::geo_site_dat_url_ios),
    orNone("geo_site_dat_sha256_ios", &AppConfig::geo_site_dat_sha256_ios),
    orNone("custom_plan", &AppConfig::custom_plan),
};
// No JSON-text form, so this record is not stored as an item text. Every field is orNone, so an
// empty object reads as all none, while a non-object still fails.
KIVO_RECORD_IMPL(AppConfig, appConfigFields)

constexpr std::tuple orderInfoFields{
    orNone("invite_user_id", &OrderInfo::invite_user_id),
    required("plan_id", &OrderInfo::plan_id),
    orNone("coupon_id", &OrderInfo::coupon_id),
    orNone("payment_id", &OrderInfo::payment_id),
    required("type", &OrderInfo::type),
    required("period", &OrderInfo::period),
    required("trade_no", &OrderInfo::trade_no),
    orNone("callback_no", &OrderInfo::callback_no),
    orNone("total_amount", &OrderInfo::total_amount),
    orNone("handling_amount", &OrderInfo::handling_amount),
    orNone("discount_amount", &OrderInfo::discount_amount),
    orNone("surplus_amount", &OrderInfo::surplus_amount),
    orNone("refund_amount", &OrderInfo::refund_amount),
    orNone("balance_amount", &OrderInfo::balance_amount),
    orNone<IntegersOrNumericTexts>("surplus_order_ids", &OrderInfo::surplus_order_ids),
    required("status", &OrderInfo::status),
    required("commission_status", &OrderInfo::commission_status),
    required("commission_balance", &OrderInfo::commission_balance),
    orNone("actual_commission_balance", &OrderInfo::actual_commission_balance),
    orNone("paid_at", &OrderInfo::paid_at),
    required("created_at", &OrderInfo::created_at),
    required("updated_at", &OrderInfo::updated_at),
    required("plan", &OrderInfo::plan),
};
// surplus_order_ids accepts integers or decimal texts per element and writes integers back, so
// ["12", "+4"] is stored as [12, 4]. A bad element is named by index, for example
// "OrderInfo.surplus_order_ids[1]: …". Since plan is last in the table, a record missing both
// trade_no and plan reports only trade_no.
KIVO_CACHED_RECORD_IMPL(OrderInfo, orderInfoFields)

constexpr std::tuple couponInfoFields{
    required("id", &CouponInfo::id),
    required("code", &CouponInfo::code),
    required("name", &CouponInfo::name),
    required("type", &CouponInfo::type),
    required("value", &CouponInfo::value),
    required("show", &CouponInfo::show),
    orNone("limit_use", &CouponInfo::limit_use),
    orNone("limit_use_with_user", &CouponInfo::limit_use_with_user),
    orNone("limit_plan_ids", &CouponInfo::limit_plan_ids),
    orNone("limit_period", &CouponInfo::limit_period),
    required("started_at", &CouponInfo::started_at),
    required("ended_at", &CouponInfo::ended_at),
    required("created_at", &CouponInfo::created_at),
    required("updated_at", &CouponInfo::updated_at),
};
// All fields except the four limit_ ones are required. A coupon answer without "value" fails as
// "CouponInfo.value: missing", and the failure reaches the coupon check's caller.
KIVO_RECORD_IMPL(CouponInfo, couponInfoFields)

constexpr std::tuple paymentMethodInfoFields{
    required("id", &PaymentMethodInfo::id),
    required("name", &PaymentMethodInfo::name),
    required("payment", &PaymentMethodInfo::payment),
    required("icon", &PaymentMethodInfo::icon),
    orNone("handling_fee_fixed", &PaymentMethodInfo::handling_fee_fixed),
    orNone("handling_fee_percent", &PaymentMethodInfo::handling_fee_percent),
};
// The two handling fees are optional and read as none when absent or null; the other four fields
// must be present.
KIVO_RECORD_IMPL(PaymentMethodInfo, paymentMethodInfoFields)

constexpr std::tuple loginResultFields{
    required("token", &LoginResult::token),
    required("auth_data", &LoginResult::auth_data),
};
// Both fields are required; each one's kind follows from its member's type, like the other tables.
KIVO_RECORD_IMPL(LoginResult, loginResultFields)

} // namespace kivo
