#include "data/Records.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

namespace kivo {

const char* jsonKindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::binary:
        return "binary";
    case Json::value_t::discarded:
        return "invalid";
    }
    return "invalid";
}

namespace {

// Beyond this a seconds count times 1000 no longer fits in 64 bits.
constexpr qint64 kMaxTimeSeconds = std::numeric_limits<qint64>::max() / 1000;
// "any" values are copied, compared and encoded recursively; a hostile answer must not exhaust the stack.
constexpr int kMaxAnyDepth = 64;

bool nestedDeeperThan(const Json& root, int limit) {
    std::vector<std::pair<const Json*, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        auto [value, depth] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        if (depth >= limit) return true;
        for (const auto& child : *value)
            todo.emplace_back(&child, depth + 1);
    }
    return false;
}

// Strict reads of one record's members; every failure names the record and the field.
class Reader {
public:
    Reader(const Json& map, const char* record)
        : map_(map)
        , record_(record) {
        if (!map.is_object()) {
            throw RecordError(std::string(record) + ": expected object, got " + jsonKindName(map));
        }
    }

    [[noreturn]] void fail(std::string_view field, std::string_view what) const {
        std::string message = record_;
        message += '.';
        message += field;
        message += ": ";
        message += what;
        throw RecordError(message);
    }
    [[noreturn]] void kindError(std::string_view field, std::string_view expected, const Json& got) const {
        fail(field, std::string("expected ") + std::string(expected) + ", got " + jsonKindName(got));
    }

    // The member, or nullptr when it is absent or null.
    const Json* find(const char* key) const {
        const auto it = map_.find(key);
        if (it == map_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    const Json& required(const char* key) const {
        const Json* v = find(key);
        if (!v) fail(key, "missing");
        return *v;
    }

    qint64 integerOf(std::string_view field, const Json& v, std::string_view expected = "integer") const {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                fail(field, "integer out of range");
            }
            return static_cast<qint64>(u);
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        kindError(field, expected, v);
    }
    qint64 integer(const char* key) const { return integerOf(key, required(key)); }
    qint64 integerOr(const char* key, qint64 fallback) const {
        const Json* v = find(key);
        return v ? integerOf(key, *v) : fallback;
    }
    std::optional<qint64> optInteger(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return integerOf(key, *v);
    }

    QString textOf(std::string_view field, const Json& v) const {
        if (!v.is_string()) kindError(field, "text", v);
        return QString::fromStdString(v.get_ref<const std::string&>());
    }
    QString text(const char* key) const { return textOf(key, required(key)); }
    QString textOr(const char* key, const QString& fallback) const {
        const Json* v = find(key);
        return v ? textOf(key, *v) : fallback;
    }
    std::optional<QString> optText(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return textOf(key, *v);
    }

    std::optional<bool> optBoolean(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) kindError(key, "boolean", *v);
        return v->get<bool>();
    }

    RecordTime timeOf(const char* key, const Json& v) const {
        const qint64 seconds = integerOf(key, v, "time in whole seconds");
        if (seconds > kMaxTimeSeconds || seconds < -kMaxTimeSeconds) fail(key, "time out of range");
        RecordTime t = QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
        if (!t.isValid()) fail(key, "time out of range");
        return t;
    }
    RecordTime time(const char* key) const { return timeOf(key, required(key)); }
    std::optional<RecordTime> optTime(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return timeOf(key, *v);
    }

    QStringList textListOf(const char* key, const Json& v) const {
        if (!v.is_array()) kindError(key, "list of texts", v);
        QStringList out;
        out.reserve(static_cast<qsizetype>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(textOf(indexed(key, i), v[i]));
        return out;
    }
    QStringList textListOrEmpty(const char* key) const {
        const Json* v = find(key);
        return v ? textListOf(key, *v) : QStringList();
    }
    QStringList textList(const char* key) const { return textListOf(key, required(key)); }
    std::optional<QStringList> optTextList(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return textListOf(key, *v);
    }

    std::optional<std::vector<qint64>> optIntegerList(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_array()) kindError(key, "list of integers", *v);
        std::vector<qint64> out;
        out.reserve(v->size());
        for (std::size_t i = 0; i < v->size(); ++i)
            out.push_back(integerOf(indexed(key, i), (*v)[i]));
        return out;
    }

    // Elements may be integers or texts holding a decimal integer ("12", "-3", "+4").
    std::optional<std::vector<qint64>> optNumericList(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_array()) kindError(key, "list of integers", *v);
        std::vector<qint64> out;
        out.reserve(v->size());
        for (std::size_t i = 0; i < v->size(); ++i) {
            const Json& item = (*v)[i];
            const std::string field = indexed(key, i);
            if (!item.is_string()) {
                out.push_back(integerOf(field, item, "integer or numeric text"));
                continue;
            }
            std::string_view s = item.get_ref<const std::string&>();
            if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
            qint64 n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
                fail(field, "expected integer or numeric text, got a text that is not an integer");
            }
            out.push_back(n);
        }
        return out;
    }

    // Taken as it comes; absent and null read as null.
    Json any(const char* key) const {
        const Json* v = find(key);
        if (!v) return Json();
        if (nestedDeeperThan(*v, kMaxAnyDepth)) fail(key, "value nested too deeply");
        return *v;
    }

    template <class R> R recordOf(const char* key, const Json& v) const {
        if (!v.is_object()) kindError(key, "object", v);
        try {
            return R::fromMap(v);
        } catch (const RecordError& e) {
            fail(key, e.what());
        }
    }
    template <class R> R record(const char* key) const { return recordOf<R>(key, required(key)); }
    template <class R> std::optional<R> optRecord(const char* key) const {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return recordOf<R>(key, *v);
    }

private:
    static std::string indexed(std::string_view key, std::size_t i) {
        return std::string(key) + "[" + std::to_string(i) + "]";
    }

    const Json& map_;
    const char* record_;
};

Json out(const QString& s) {
    return s.toStdString();
}
Json out(qint64 n) {
    return n;
}
Json out(bool b) {
    return b;
}
Json out(const Json& j) {
    return j;
}
// Whole Unix seconds, truncated.
Json out(const RecordTime& t) {
    if (!t.isValid()) return nullptr;
    return t.toMSecsSinceEpoch() / 1000;
}
Json out(const QStringList& list) {
    Json a = Json::array();
    for (const auto& s : list)
        a.push_back(s.toStdString());
    return a;
}
Json out(const std::vector<qint64>& list) {
    Json a = Json::array();
    for (qint64 n : list)
        a.push_back(n);
    return a;
}
Json out(const PlanInfo& plan) {
    return plan.toMap();
}
template <class T> Json out(const std::optional<T>& v) {
    return v ? out(*v) : Json(nullptr);
}

std::string encode(const Json& map) {
    return map.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class R> R decode(std::string_view text) {
    const Json j = Json::parse(text.data(), text.data() + text.size(), nullptr, false);
    if (j.is_discarded()) throw RecordError(std::string(R::recordName) + ": not a JSON text");
    return R::fromMap(j);
}

} // namespace

#define KIVO_TEXT_FORM_IMPL(T)                                                                               \
    std::string T::toJsonText() const {                                                                      \
        return encode(toMap());                                                                              \
    }                                                                                                        \
    T T::fromJsonText(std::string_view text) {                                                               \
        return decode<T>(text);                                                                              \
    }

#define KIVO_PUT(field) m[#field] = out(field)

// ---- UserInfo

UserInfo UserInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    UserInfo u;
    u.email = r.text("email");
    u.transfer_enable = r.integer("transfer_enable");
    u.last_login_at = r.optTime("last_login_at");
    u.created_at = r.optTime("created_at");
    u.banned = r.integer("banned");
    u.remind_expire = r.integer("remind_expire");
    u.remind_traffic = r.integer("remind_traffic");
    u.expired_at = r.optTime("expired_at");
    u.balance = r.integer("balance");
    u.commission_balance = r.integer("commission_balance");
    u.plan_id = r.optInteger("plan_id");
    u.discount = r.any("discount");
    u.commission_rate = r.any("commission_rate");
    u.telegram_id = r.any("telegram_id");
    u.uuid = r.text("uuid");
    u.avatar_url = r.text("avatar_url");
    return u;
}

Json UserInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(email);
    KIVO_PUT(transfer_enable);
    KIVO_PUT(last_login_at);
    KIVO_PUT(created_at);
    KIVO_PUT(banned);
    KIVO_PUT(remind_expire);
    KIVO_PUT(remind_traffic);
    KIVO_PUT(expired_at);
    KIVO_PUT(balance);
    KIVO_PUT(commission_balance);
    KIVO_PUT(plan_id);
    KIVO_PUT(discount);
    KIVO_PUT(commission_rate);
    KIVO_PUT(telegram_id);
    KIVO_PUT(uuid);
    KIVO_PUT(avatar_url);
    return m;
}

KIVO_TEXT_FORM_IMPL(UserInfo)

// ---- PlanInfo

PlanInfo PlanInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    PlanInfo p;
    p.id = r.integer("id");
    p.group_id = r.integer("group_id");
    p.transfer_enable = r.integer("transfer_enable");
    p.name = r.text("name");
    p.show = r.integer("show");
    p.sort = r.any("sort");
    p.renew = r.integer("renew");
    p.content = r.optText("content");
    p.month_price = r.optInteger("month_price");
    p.quarter_price = r.optInteger("quarter_price");
    p.half_year_price = r.optInteger("half_year_price");
    p.year_price = r.optInteger("year_price");
    p.two_year_price = r.optInteger("two_year_price");
    p.three_year_price = r.optInteger("three_year_price");
    p.onetime_price = r.optInteger("onetime_price");
    p.reset_price = r.optInteger("reset_price");
    p.reset_traffic_method = r.optInteger("reset_traffic_method");
    p.created_at = r.optTime("created_at");
    p.updated_at = r.optTime("updated_at");
    return p;
}

Json PlanInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(id);
    KIVO_PUT(group_id);
    KIVO_PUT(transfer_enable);
    KIVO_PUT(name);
    KIVO_PUT(show);
    KIVO_PUT(sort);
    KIVO_PUT(renew);
    KIVO_PUT(content);
    KIVO_PUT(month_price);
    KIVO_PUT(quarter_price);
    KIVO_PUT(half_year_price);
    KIVO_PUT(year_price);
    KIVO_PUT(two_year_price);
    KIVO_PUT(three_year_price);
    KIVO_PUT(onetime_price);
    KIVO_PUT(reset_price);
    KIVO_PUT(reset_traffic_method);
    KIVO_PUT(created_at);
    KIVO_PUT(updated_at);
    return m;
}

KIVO_TEXT_FORM_IMPL(PlanInfo)

// ---- SubscribeInfo

SubscribeInfo SubscribeInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    SubscribeInfo s;
    s.plan_id = r.integerOr("plan_id", 0);
    s.token = r.text("token");
    s.expired_at = r.optInteger("expired_at");
    s.u = r.integer("u");
    s.d = r.integer("d");
    s.transfer_enable = r.integer("transfer_enable");
    s.email = r.text("email");
    s.plan = r.optRecord<PlanInfo>("plan");
    s.subscribe_url = r.text("subscribe_url");
    s.reset_day = r.optInteger("reset_day");
    return s;
}

Json SubscribeInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(plan_id);
    KIVO_PUT(token);
    KIVO_PUT(expired_at);
    KIVO_PUT(u);
    KIVO_PUT(d);
    KIVO_PUT(transfer_enable);
    KIVO_PUT(email);
    KIVO_PUT(plan);
    KIVO_PUT(subscribe_url);
    KIVO_PUT(reset_day);
    return m;
}

KIVO_TEXT_FORM_IMPL(SubscribeInfo)

// ---- ServerInfo

ServerInfo ServerInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    ServerInfo s;
    s.id = r.integer("id");
    s.group_id = r.textListOrEmpty("group_id");
    s.parent_id = r.optInteger("parent_id");
    s.tags = r.textListOrEmpty("tags");
    s.name = r.text("name");
    s.rate = r.text("rate");
    s.host = r.text("host");
    s.port = r.integer("port");
    s.server_port = r.integer("server_port");
    s.cipher = r.textOr("cipher", QString());
    s.show = r.integerOr("show", 0);
    s.sort = r.integerOr("sort", 0);
    s.created_at = r.integerOr("created_at", 0);
    s.updated_at = r.integerOr("updated_at", 0);
    s.type = r.textOr("type", QString());
    s.last_check_at = r.textOr("last_check_at", QString());
    return s;
}

Json ServerInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(id);
    KIVO_PUT(group_id);
    KIVO_PUT(parent_id);
    KIVO_PUT(tags);
    KIVO_PUT(name);
    KIVO_PUT(rate);
    KIVO_PUT(host);
    KIVO_PUT(port);
    KIVO_PUT(server_port);
    KIVO_PUT(cipher);
    KIVO_PUT(show);
    KIVO_PUT(sort);
    KIVO_PUT(created_at);
    KIVO_PUT(updated_at);
    KIVO_PUT(type);
    KIVO_PUT(last_check_at);
    return m;
}

KIVO_TEXT_FORM_IMPL(ServerInfo)

// ---- NoticeInfo

NoticeInfo NoticeInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    NoticeInfo n;
    n.id = r.integer("id");
    n.title = r.text("title");
    n.content = r.text("content");
    n.tags = r.optTextList("tags");
    n.img_url = r.optText("img_url");
    n.created_at = r.integer("created_at");
    n.updated_at = r.integer("updated_at");
    return n;
}

Json NoticeInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(id);
    KIVO_PUT(title);
    KIVO_PUT(content);
    KIVO_PUT(tags);
    KIVO_PUT(img_url);
    KIVO_PUT(created_at);
    KIVO_PUT(updated_at);
    return m;
}

KIVO_TEXT_FORM_IMPL(NoticeInfo)

// ---- CommonConfig

CommonConfig CommonConfig::fromMap(const Json& map) {
    const Reader r(map, recordName);
    CommonConfig c;
    c.is_telegram = r.integer("is_telegram");
    c.telegram_discuss_link = r.optText("telegram_discuss_link");
    c.stripe_pk = r.optText("stripe_pk");
    c.withdraw_methods = r.textList("withdraw_methods");
    c.withdraw_close = r.integer("withdraw_close");
    c.currency = r.text("currency");
    c.currency_symbol = r.text("currency_symbol");
    c.commission_distribution_enable = r.integer("commission_distribution_enable");
    c.commission_distribution_l1 = r.optText("commission_distribution_l1");
    c.commission_distribution_l2 = r.optText("commission_distribution_l2");
    c.commission_distribution_l3 = r.optText("commission_distribution_l3");
    return c;
}

Json CommonConfig::toMap() const {
    Json m = Json::object();
    KIVO_PUT(is_telegram);
    KIVO_PUT(telegram_discuss_link);
    KIVO_PUT(stripe_pk);
    KIVO_PUT(withdraw_methods);
    KIVO_PUT(withdraw_close);
    KIVO_PUT(currency);
    KIVO_PUT(currency_symbol);
    KIVO_PUT(commission_distribution_enable);
    KIVO_PUT(commission_distribution_l1);
    KIVO_PUT(commission_distribution_l2);
    KIVO_PUT(commission_distribution_l3);
    return m;
}

KIVO_TEXT_FORM_IMPL(CommonConfig)

// ---- AppConfig

AppConfig AppConfig::fromMap(const Json& map) {
    const Reader r(map, recordName);
    AppConfig a;
    a.country_mmdb_url = r.optText("country_mmdb_url");
    a.country_mmdb_sha256 = r.optText("country_mmdb_sha256");
    a.geo_ip_dat_url = r.optText("geo_ip_dat_url");
    a.geo_ip_dat_sha256 = r.optText("geo_ip_dat_sha256");
    a.geo_site_dat_url = r.optText("geo_site_dat_url");
    a.geo_site_dat_sha256 = r.optText("geo_site_dat_sha256");
    a.geo_ip_dat_url_ios = r.optText("geo_ip_dat_url_ios");
    a.geo_ip_dat_sha256_ios = r.optText("geo_ip_dat_sha256_ios");
    a.geo_site_dat_url_ios = r.optText("geo_site_dat_url_ios");
    a.geo_site_dat_sha256_ios = r.optText("geo_site_dat_sha256_ios");
    a.custom_plan = r.optBoolean("custom_plan");
    return a;
}

Json AppConfig::toMap() const {
    Json m = Json::object();
    KIVO_PUT(country_mmdb_url);
    KIVO_PUT(country_mmdb_sha256);
    KIVO_PUT(geo_ip_dat_url);
    KIVO_PUT(geo_ip_dat_sha256);
    KIVO_PUT(geo_site_dat_url);
    KIVO_PUT(geo_site_dat_sha256);
    KIVO_PUT(geo_ip_dat_url_ios);
    KIVO_PUT(geo_ip_dat_sha256_ios);
    KIVO_PUT(geo_site_dat_url_ios);
    KIVO_PUT(geo_site_dat_sha256_ios);
    KIVO_PUT(custom_plan);
    return m;
}

// ---- OrderInfo

OrderInfo OrderInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    OrderInfo o;
    o.invite_user_id = r.optInteger("invite_user_id");
    o.plan_id = r.integer("plan_id");
    o.coupon_id = r.optInteger("coupon_id");
    o.payment_id = r.optInteger("payment_id");
    o.type = r.integer("type");
    o.period = r.text("period");
    o.trade_no = r.text("trade_no");
    o.callback_no = r.optText("callback_no");
    o.total_amount = r.optInteger("total_amount");
    o.handling_amount = r.optInteger("handling_amount");
    o.discount_amount = r.optInteger("discount_amount");
    o.surplus_amount = r.optInteger("surplus_amount");
    o.refund_amount = r.optInteger("refund_amount");
    o.balance_amount = r.optInteger("balance_amount");
    o.surplus_order_ids = r.optNumericList("surplus_order_ids");
    o.status = r.integer("status");
    o.commission_status = r.integer("commission_status");
    o.commission_balance = r.integer("commission_balance");
    o.actual_commission_balance = r.optInteger("actual_commission_balance");
    o.paid_at = r.optTime("paid_at");
    o.created_at = r.time("created_at");
    o.updated_at = r.time("updated_at");
    o.plan = r.record<PlanInfo>("plan");
    return o;
}

Json OrderInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(invite_user_id);
    KIVO_PUT(plan_id);
    KIVO_PUT(coupon_id);
    KIVO_PUT(payment_id);
    KIVO_PUT(type);
    KIVO_PUT(period);
    KIVO_PUT(trade_no);
    KIVO_PUT(callback_no);
    KIVO_PUT(total_amount);
    KIVO_PUT(handling_amount);
    KIVO_PUT(discount_amount);
    KIVO_PUT(surplus_amount);
    KIVO_PUT(refund_amount);
    KIVO_PUT(balance_amount);
    KIVO_PUT(surplus_order_ids);
    KIVO_PUT(status);
    KIVO_PUT(commission_status);
    KIVO_PUT(commission_balance);
    KIVO_PUT(actual_commission_balance);
    KIVO_PUT(paid_at);
    KIVO_PUT(created_at);
    KIVO_PUT(updated_at);
    KIVO_PUT(plan);
    return m;
}

KIVO_TEXT_FORM_IMPL(OrderInfo)

// ---- CouponInfo

CouponInfo CouponInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    CouponInfo c;
    c.id = r.integer("id");
    c.code = r.text("code");
    c.name = r.text("name");
    c.type = r.integer("type");
    c.value = r.integer("value");
    c.show = r.integer("show");
    c.limit_use = r.optInteger("limit_use");
    c.limit_use_with_user = r.optInteger("limit_use_with_user");
    c.limit_plan_ids = r.optIntegerList("limit_plan_ids");
    c.limit_period = r.optTextList("limit_period");
    c.started_at = r.integer("started_at");
    c.ended_at = r.integer("ended_at");
    c.created_at = r.integer("created_at");
    c.updated_at = r.integer("updated_at");
    return c;
}

Json CouponInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(id);
    KIVO_PUT(code);
    KIVO_PUT(name);
    KIVO_PUT(type);
    KIVO_PUT(value);
    KIVO_PUT(show);
    KIVO_PUT(limit_use);
    KIVO_PUT(limit_use_with_user);
    KIVO_PUT(limit_plan_ids);
    KIVO_PUT(limit_period);
    KIVO_PUT(started_at);
    KIVO_PUT(ended_at);
    KIVO_PUT(created_at);
    KIVO_PUT(updated_at);
    return m;
}

// ---- PaymentMethodInfo

PaymentMethodInfo PaymentMethodInfo::fromMap(const Json& map) {
    const Reader r(map, recordName);
    PaymentMethodInfo p;
    p.id = r.integer("id");
    p.name = r.text("name");
    p.payment = r.text("payment");
    p.icon = r.text("icon");
    p.handling_fee_fixed = r.optInteger("handling_fee_fixed");
    p.handling_fee_percent = r.optText("handling_fee_percent");
    return p;
}

Json PaymentMethodInfo::toMap() const {
    Json m = Json::object();
    KIVO_PUT(id);
    KIVO_PUT(name);
    KIVO_PUT(payment);
    KIVO_PUT(icon);
    KIVO_PUT(handling_fee_fixed);
    KIVO_PUT(handling_fee_percent);
    return m;
}

// ---- LoginResult

LoginResult LoginResult::fromMap(const Json& map) {
    const Reader r(map, recordName);
    LoginResult l;
    l.token = r.text("token");
    l.auth_data = r.text("auth_data");
    return l;
}

Json LoginResult::toMap() const {
    Json m = Json::object();
    KIVO_PUT(token);
    KIVO_PUT(auth_data);
    return m;
}

} // namespace kivo
