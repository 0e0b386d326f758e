// The backend's routes. Each one is a function of the decoded call; the gateway layer, the token check
// and the answer's encipherment are done by Backend.
#include "Backend.h"
#include "DevCrypto.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace devbackend {
namespace {
// A string value comes back as it is, and any other JSON value comes back as its dump, so 5 gives
// "5". A missing name gives an empty string.
std::string queryText(const Call& call, const char* name) {
    auto it = call.query.find(name);
    if (it == call.query.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Is true even for an empty value, which queryText cannot tell apart from an absent one.
bool hasQuery(const Call& call, const char* name) {
    return call.query.contains(name);
}

// A member of the JSON body of the required kind, or nullptr.
const Json* bodyMember(const Call& call, const char* name) {
    // A body that is not an object, such as an array or null, has no members.
    if (!call.body.is_object()) return nullptr;
    auto it = call.body.find(name);
    return it == call.body.end() ? nullptr : &*it;
}
bool bodyText(const Call& call, const char* name, std::string& out) {
    const Json* v = bodyMember(call, name);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}
// Only JSON integers pass; 5.0 and "5" are both rejected.
bool bodyInteger(const Call& call, const char* name, long long& out) {
    const Json* v = bodyMember(call, name);
    if (!v || !v->is_number_integer()) return false;
    out = v->get<long long>();
    return true;
}

// Gives wall-clock seconds since the epoch. Every created_at, updated_at, paid_at and expiry value
// in this file comes from here.
long long now() {
    return static_cast<long long>(std::time(nullptr));
}

// Returns a copy of the data member, so changing the result never touches the stored data. The
// fallback is used only when the member is absent.
Json section(Backend& b, const char* name, Json fallback = Json::object()) {
    auto it = b.data().find(name);
    return it == b.data().end() ? fallback : *it;
}

// Searches the plans array linearly by integer id. A plan without an id is read as -1.
const Json* planById(Backend& b, long long id) {
    auto it = b.data().find("plans");
    if (it == b.data().end() || !it->is_array()) return nullptr;
    for (const auto& p : *it)
        if (p.value("id", -1LL) == id) return &p;
    return nullptr;
}

// Replaces a missing or non-array orders member with an empty array, so callers may write through
// the returned pointer.
Json* orderByTradeNo(Backend& b, const std::string& tradeNo) {
    Json& orders = b.data()["orders"];
    if (!orders.is_array()) orders = Json::array();
    for (auto& o : orders)
        if (o.value("trade_no", "") == tradeNo) return &o;
    return nullptr;
}

// Orders and subscriptions are stored with their plan id; the answer nests the plan itself.
Json withPlan(Backend& b, Json record) {
    // A plan_id that is missing, is not an integer or names no plan gives a null plan member.
    const Json* plan = record.contains("plan_id") && record["plan_id"].is_number_integer()
                           ? planById(b, record["plan_id"].get<long long>())
                           : nullptr;
    record["plan"] = plan ? *plan : Json();
    return record;
}

// Members whose names start with "_" are the backend's own bookkeeping (an order's owner, its
// scripted status answers) and never leave it.
Json withoutBookkeeping(Json record) {
    // erase returns the next iterator, so the loop advances by itself only when nothing was
    // erased.
    for (auto it = record.begin(); it != record.end();) {
        if (!it.key().empty() && it.key()[0] == '_')
            it = record.erase(it);
        else
            ++it;
    }
    return record;
}

Json publicOrder(Backend& b, const Json& order) {
    return withPlan(b, withoutBookkeeping(order));
}

// Returns null when users is absent or not an array, or when no user has exactly this email.
Json* userByEmail(Backend& b, const std::string& email) {
    Json& users = b.data()["users"];
    if (!users.is_array()) return nullptr;
    for (auto& u : users)
        if (u.value("email", "") == email) return &u;
    return nullptr;
}

// Gives each priced period in seconds; quarter_price, for example, is 90 × 86400 = 7,776,000. Any
// other name, including onetime_price and reset_price, gives 0.
long long periodSeconds(const std::string& period) {
    static const std::map<std::string, long long> days = {
        {"month_price", 30}, {"quarter_price", 90},   {"half_year_price", 180},
        {"year_price", 365}, {"two_year_price", 730}, {"three_year_price", 1095}};
    auto it = days.find(period);
    return it == days.end() ? 0 : it->second * 86400;
}

// What a payment gives its owner: a traffic reset clears the used traffic; a plan order puts the
// plan on the subscription with its traffic and moves the expiry on by the period (from now for a
// new plan, from the later of now and the old expiry for the same plan; a one-time plan never
// expires).
void applyPaidOrder(Backend& b, const Json& order) {
    // The owner is the email that saveOrder recorded in _owner. An order without a known owner
    // changes nothing.
    Json* user = userByEmail(b, order.value("_owner", ""));
    if (!user) return;
    Json& sub = (*user)["subscribe"];
    Json& info = (*user)["info"];
    if (!sub.is_object()) sub = Json::object();
    if (!info.is_object()) info = Json::object();
    // Used upload and download are cleared by every paid order, a plan order as well as a reset.
    sub["u"] = 0;
    sub["d"] = 0;
    const std::string period = order.value("period", "");
    if (period == "reset_price") return;
    const long long planId = order.value("plan_id", 0LL);
    const Json* plan = planById(b, planId);
    if (!plan) return;
    // This is read before plan_id is overwritten below, so samePlan describes the subscription as
    // it was before this order.
    const bool samePlan = sub.value("plan_id", 0LL) == planId;
    // Plans give transfer_enable in GiB, and it is stored in bytes, so 100 becomes
    // 107,374,182,400.
    const long long bytes = plan->value("transfer_enable", 0LL) * 1073741824LL;
    sub["plan_id"] = planId;
    info["plan_id"] = planId;
    sub["transfer_enable"] = bytes;
    info["transfer_enable"] = bytes;
    const long long length = periodSeconds(period);
    Json expiry = nullptr;
    // Example: renewing the same plan with month_price while 10 days remain extends from the old
    // expiry, giving 40 days from now. A different plan counts 30 days from now.
    if (length > 0) {
        long long from = now();
        if (samePlan && sub.contains("expired_at") && sub["expired_at"].is_number_integer())
            from = std::max(from, sub["expired_at"].get<long long>());
        expiry = from + length;
    }
    // A zero length, as for onetime_price, stores null, which means the subscription does not
    // expire.
    sub["expired_at"] = expiry;
    info["expired_at"] = expiry;
}

Reply hello(Backend&, const Call&) {
    return Backend::ok(true);
}

Reply userInfo(Backend& b, const Call& call) {
    return Backend::ok(b.userByToken(call.token)->value("info", Json::object()));
}

Reply getSubscribe(Backend& b, const Call& call) {
    // The subscription comes with its plan nested. A user without a subscription gets an object
    // holding only a null plan.
    return Backend::ok(withPlan(b, b.userByToken(call.token)->value("subscribe", Json::object())));
}

Reply commConfig(Backend& b, const Call&) {
    return Backend::ok(section(b, "commConfig"));
}

Reply userPlan(Backend& b, const Call& call) {
    // The id must be a decimal integer with nothing after it: "12" passes, while "12a" and "" are
    // refused. A numeric query value is first dumped to text.
    const std::string id = queryText(call, "id");
    char* end = nullptr;
    const long long n = std::strtoll(id.c_str(), &end, 10);
    if (id.empty() || *end != '\0') return Backend::refuse("参数错误");
    const Json* plan = planById(b, n);
    // A well-formed id that names no plan gets a different refusal.
    if (!plan) return Backend::refuse("该订阅不存在");
    return Backend::ok(*plan);
}

Reply guestPlans(Backend& b, const Call&) {
    return Backend::ok(section(b, "plans", Json::array()));
}

Reply servers(Backend& b, const Call&) {
    return Backend::ok(section(b, "servers", Json::array()));
}

Reply notices(Backend& b, const Call&) {
    return Backend::ok(section(b, "notices", Json::array()));
}

Reply customTranslate(Backend& b, const Call&) {
    return Backend::ok(section(b, "customTranslate"));
}

Reply promotion(Backend& b, const Call&) {
    return Backend::ok(section(b, "promotion", Json()));
}

Reply shareData(Backend& b, const Call&) {
    return Backend::ok(section(b, "shareData"));
}

Reply inviteSave(Backend& b, const Call& call) {
    Json& invite = (*b.userByToken(call.token))["invite"];
    // A user's first invite creates the record with an empty code list and a five-number stat
    // list.
    if (!invite.is_object()) invite = Json{{"codes", Json::array()}, {"stat", Json::array({0, 0, 0, 10, 0})}};
    Json& codes = invite["codes"];
    if (!codes.is_array()) codes = Json::array();
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    // Codes come from the count, not from randomness. The seed starts at count + 7 and each step
    // makes it seed × 31 + 11, with seed % 32 picking the character. So the first code begins with
    // alphabet[7], and users with equal counts get equal codes.
    for (std::size_t i = 0, seed = codes.size() + 7; i < 8; ++i, seed = seed * 31 + 11)
        code += alphabet[seed % 32];
    // codes.size() + 1 is evaluated before push_back, so the ids run 1, 2, 3 and so on.
    codes.push_back(Json{{"id", codes.size() + 1},
                         {"code", code},
                         {"status", 0},
                         {"pv", 0},
                         {"created_at", now()},
                         {"updated_at", now()}});
    return Backend::ok(true);
}

Reply inviteFetch(Backend& b, const Call& call) {
    // Without an invite record, the answer has empty codes and stat lists, unlike the five-entry
    // stat list that inviteSave creates.
    return Backend::ok(
        b.userByToken(call.token)->value("invite", Json{{"codes", Json::array()}, {"stat", Json::array()}}));
}

Reply login(Backend& b, const Call& call) {
    const std::string email = queryText(call, "email");
    const std::string password = queryText(call, "password");
    // Compares the stored email and password by plain equality. The first match answers with its
    // stored token and auth_data.
    for (const auto& u : b.data().value("users", Json::array())) {
        if (u.value("email", "") == email && u.value("password", "") == password)
            return Backend::ok(
                Json{{"token", u.value("token", "")}, {"auth_data", u.value("auth_data", "")}});
    }
    return Backend::refuse("邮箱或密码错误");
}

Reply registerAccount(Backend& b, const Call& call) {
    const std::string email = queryText(call, "email");
    const std::string password = queryText(call, "password");
    // Requires an '@' in the email and a password of at least 8 characters.
    if (email.find('@') == std::string::npos || password.size() < 8) return Backend::refuse("参数错误");
    Json& users = b.data()["users"];
    for (const auto& u : users)
        if (u.value("email", "") == email) return Backend::refuse("邮箱已在系统中存在");
    const std::string inviteCode = queryText(call, "invite_code");
    // A non-empty invite code must equal some code in any user's invite list.
    if (!inviteCode.empty()) {
        bool known = false;
        for (const auto& u : users)
            for (const auto& c : u.value("invite", Json::object()).value("codes", Json::array()))
                if (c.value("code", "") == inviteCode) known = true;
        if (!known) return Backend::refuse("邀请码无效");
    }
    // n is the new user's position, counted from 1. With 2 users it is "3", which gives the token
    // demo-token-3.
    const std::string n = std::to_string(users.size() + 1);
    // The new info starts as a copy of the first user's info, and then its account fields are
    // reset. With no users it starts empty.
    Json info = users.empty() ? Json::object() : users[0].value("info", Json::object());
    info["email"] = email;
    info["transfer_enable"] = 0;
    info["plan_id"] = nullptr;
    info["expired_at"] = nullptr;
    info["balance"] = 0;
    info["commission_balance"] = 0;
    info["created_at"] = now();
    info["last_login_at"] = nullptr;
    // A whole subscription record, as the demo user's, without a plan: its own subscription token
    // and URL (the demo user's with that token), nothing used, the demo's nodes once a plan is bought.
    const std::string subToken = "sub-demo-" + std::string(4 - std::min<size_t>(4, n.size()), '0') + n;
    std::string url = users.empty() ? std::string()
                                    : users[0].value("subscribe", Json::object()).value("subscribe_url", "");
    // Replaces only the value after "token=", up to the next '&' or the end, so
    // "...?token=abc&x=1" becomes "...?token=sub-demo-0003&x=1". Without "token=" in the URL, a
    // local default URL is used instead.
    const size_t at = url.find("token=");
    if (at == std::string::npos) {
        url = "http://127.0.0.1/api/v1/client/subscribe?token=" + subToken;
    } else {
        const size_t end = url.find('&', at);
        url.replace(at + 6, end == std::string::npos ? std::string::npos : end - at - 6, subToken);
    }
    const Json subscribe = {{"plan_id", nullptr},
                            {"token", subToken},
                            {"expired_at", nullptr},
                            {"u", 0},
                            {"d", 0},
                            {"transfer_enable", 0},
                            {"email", email},
                            {"subscribe_url", url},
                            {"reset_day", nullptr},
                            {"profile", "demo"}};
    Json user = {{"email", email},
                 {"password", password},
                 {"token", "demo-token-" + n},
                 {"auth_data", "demo-auth-" + n},
                 {"info", info},
                 {"subscribe", subscribe}};
    users.push_back(user);
    // The answer carries the same token and auth_data that login returns for the new account.
    return Backend::ok(Json{{"token", user["token"]}, {"auth_data", user["auth_data"]}});
}

Reply sendEmailVerify(Backend& b, const Call& call) {
    const std::string email = queryText(call, "email");
    // The signature must be the lower-case hex HMAC-SHA256 of the email under emailSignKey. An
    // empty key or an empty email refuses every request.
    const std::string signature = queryText(call, "kivovpn");
    const std::string expected = toHex(hmacSha256(b.settings().emailSignKey, email));
    if (email.empty() || b.settings().emailSignKey.empty() || !equalConstantTime(signature, expected))
        return Backend::refuse("签名错误");
    // Records the code for this email so that forget can check it, using the data's emailCode or a
    // fixed default. Sending again overwrites the earlier code.
    b.data()["sentEmailCodes"][email] = b.data().value("emailCode", "246810");
    return Backend::ok(true);
}

Reply forget(Backend& b, const Call& call) {
    const std::string email = queryText(call, "email");
    const std::string password = queryText(call, "password");
    const std::string code = queryText(call, "email_code");
    const Json sent = section(b, "sentEmailCodes");
    // A code that was never sent, or a different code, is refused. The stored code is not removed,
    // so it still works after a reset.
    if (!sent.contains(email) || sent[email] != code) return Backend::refuse("邮箱验证码有误");
    for (auto& u : b.data()["users"]) {
        if (u.value("email", "") != email) continue;
        u["password"] = password;
        return Backend::ok(true);
    }
    return Backend::refuse("该邮箱不存在系统中");
}

Reply quickLoginUrl(Backend& b, const Call& call) {
    // Only the presence of redirect is checked, so an empty redirect still builds a URL.
    if (!hasQuery(call, "redirect")) return Backend::refuse("参数错误");
    const std::string panel = b.data().value("panelUrl", "http://127.0.0.1:18080/panel");
    // redirect is URI-encoded with '/' kept, so "/a b" becomes "/a%20b".
    return Backend::ok(
        panel + "/#/login?verify=demo-verify-0001&redirect=" + uriEncode(queryText(call, "redirect"), true));
}

Reply saveOrder(Backend& b, const Call& call) {
    std::string period;
    long long planId = 0;
    if (!bodyText(call, "period", period) || !bodyInteger(call, "plan_id", planId))
        return Backend::refuse("参数错误");
    const Json* plan = planById(b, planId);
    if (!plan) return Backend::refuse("该订阅不存在");
    static const std::set<std::string> periods = {"month_price",   "quarter_price",  "half_year_price",
                                                  "year_price",    "two_year_price", "three_year_price",
                                                  "onetime_price", "reset_price"};
    if (!periods.count(period)) return Backend::refuse("参数错误");
    // A price given as null is not offered; a plan of a fixture without prices sells for nothing.
    const Json price = plan->value(period, Json(0));
    if (!price.is_number_integer()) return Backend::refuse("该订阅周期无法进行购买");
    long long total = price.get<long long>();
    Json couponId = nullptr;
    long long discount = 0;
    // When several coupons share the code, the last one wins. Type 2 takes a percentage with
    // integer division, so 1999 × 15 / 100 = 299 off. Any other type takes its value off as a
    // fixed amount.
    if (const Json* code = bodyMember(call, "coupon_code")) {
        if (!code->is_string()) return Backend::refuse("参数错误");
        for (const auto& c : section(b, "coupons", Json::array())) {
            if (c.value("code", "") != code->get<std::string>()) continue;
            couponId = c.value("id", 0LL);
            discount =
                c.value("type", 1LL) == 2 ? total * c.value("value", 0LL) / 100 : c.value("value", 0LL);
        }
        // A coupon_code that matches no coupon refuses the whole order.
        if (couponId.is_null()) return Backend::refuse("优惠券无效");
    }
    Json& orders = b.data()["orders"];
    if (!orders.is_array()) orders = Json::array();
    // The serial is the order count plus one, zero-padded to at least three digits: the 5th order
    // gets 005, the 1000th gets 1000.
    std::string serial = std::to_string(orders.size() + 1);
    serial.insert(0, serial.size() < 3 ? 3 - serial.size() : 0, '0');
    // Trade numbers are a fixed prefix plus the serial, so they stay distinct only while no order
    // is ever removed from the list.
    const std::string tradeNo = "2024010203040500" + serial;
    // A discount larger than the price makes the total 0.
    total = std::max(0LL, total - discount);
    // type 4 marks a reset order and 1 a plan order; status 0 means pending payment.
    Json order = {{"invite_user_id", nullptr},
                  {"plan_id", planId},
                  {"coupon_id", couponId},
                  {"payment_id", nullptr},
                  {"type", period == "reset_price" ? 4 : 1},
                  {"period", period},
                  {"trade_no", tradeNo},
                  {"callback_no", nullptr},
                  {"total_amount", total},
                  {"handling_amount", nullptr},
                  {"discount_amount", discount > 0 ? Json(discount) : Json()},
                  {"surplus_amount", nullptr},
                  {"refund_amount", nullptr},
                  {"balance_amount", nullptr},
                  {"surplus_order_ids", nullptr},
                  {"status", 0},
                  {"commission_status", 0},
                  {"commission_balance", 0},
                  {"actual_commission_balance", nullptr},
                  {"paid_at", nullptr},
                  {"created_at", now()},
                  {"updated_at", now()}};
    // The coupon code is kept on the order exactly as it was given.
    if (const Json* code = bodyMember(call, "coupon_code")) order["coupon_code"] = *code;
    // The owner is recorded only when the token names a user. applyPaidOrder later finds that user
    // by this email.
    if (const Json* user = b.userByToken(call.token)) order["_owner"] = user->value("email", "");
    orders.push_back(std::move(order));
    return Backend::ok(tradeNo);
}

Reply checkout(Backend& b, const Call& call) {
    std::string tradeNo;
    long long method = 0;
    if (!bodyText(call, "trade_no", tradeNo) || !bodyInteger(call, "method", method))
        return Backend::refuse("参数错误");
    Json* order = orderByTradeNo(b, tradeNo);
    if (!order) return Backend::refuse("订单不存在");
    // Only a pending order, status 0, may be checked out.
    if (order->value("status", 0LL) != 0) return Backend::refuse("订单已支付或已取消");
    // The method must be a configured payment method with a matching id. payment_id is written to
    // the order, and the method's stored checkout answer is returned with its placeholders filled
    // in.
    for (const auto& m : section(b, "paymentMethods", Json::array())) {
        if (m.value("id", -1LL) != method) continue;
        (*order)["payment_id"] = method;
        // Without a checkout entry, the answer is type 1 with empty data.
        Json answer = m.value("checkout", Json{{"type", 1}, {"data", ""}});
        // "{base}" is this backend's own address, "{trade_no}" the order's: the demo's payment
        // link and QR code lead to the pay page below.
        if (answer.contains("data") && answer["data"].is_string()) {
            std::string data = answer["data"].get<std::string>();
            // base takes the request's Host header, so the link points back at the address the
            // client used.
            auto host = call.headers.find("host");
            const std::string base =
                "http://" + (host == call.headers.end() ? std::string("127.0.0.1") : host->second);
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"{base}", base}, {"{trade_no}", tradeNo}}) {
                // Each search resumes after the inserted text, so a replacement that itself
                // contains the placeholder is not expanded again.
                for (auto at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size()))
                    data.replace(at, from.size(), to);
            }
            answer["data"] = data;
        }
        // The whole answer is read by the client: `type` beside `data`.
        return Reply{200, answer};
    }
    return Backend::refuse("支付方式不可用");
}

// An order's scripted status answers (`_checks`, from /_control/order) come first, one per check;
// each one is the order's status from then on ("error" answers 500 and changes nothing).
Reply checkOrder(Backend& b, const Call& call) {
    Json* order = orderByTradeNo(b, queryText(call, "trade_no"));
    if (!order) return Backend::refuse("订单不存在");
    Json& checks = (*order)["_checks"];
    if (checks.is_array() && !checks.empty()) {
        // The first scripted answer is removed before it is used, so an "error" answer is consumed
        // as well.
        const Json next = checks[0];
        checks.erase(checks.begin());
        if (!next.is_number_integer()) return Backend::refuse("订单状态查询失败");
        // Going through setOrderStatus applies the paid order when the new status is 1 and the old
        // one was not.
        setOrderStatus(b, *order, next.get<long long>());
    }
    // The emptied list is erased so the order no longer carries _checks.
    if (checks.is_array() && checks.empty()) order->erase("_checks");
    return Backend::ok((*order)["status"]);
}

Reply orderDetail(Backend& b, const Call& call) {
    Json* order = orderByTradeNo(b, queryText(call, "trade_no"));
    if (!order) return Backend::refuse("订单不存在");
    return Backend::ok(publicOrder(b, *order));
}

// The demo's payment provider: opening the payment link, or the address a QR code holds, pays.
Reply payPage(Backend& b, const Call& call) {
    const std::string tradeNo = queryText(call, "trade_no");
    Json* order = orderByTradeNo(b, tradeNo);
    // An unknown trade number answers plain text with 404, not the refusal that the API routes
    // use.
    if (!order) return Reply{404, "no such order\n", AnswerForm::text};
    // Only a pending order gets paid. Opening the page for an order with any other status just
    // reports that status.
    if (order->value("status", 0LL) == 0) setOrderStatus(b, *order, 1);
    // paid is also true for an order that was already paid earlier.
    const bool paid = order->value("status", 0LL) == 1;
    return Reply{200, std::string(paid ? "paid " : "not payable ") + tradeNo + "\n", AnswerForm::text};
}

Reply cancelOrder(Backend& b, const Call& call) {
    std::string tradeNo;
    if (!bodyText(call, "trade_no", tradeNo)) return Backend::refuse("参数错误");
    Json* order = orderByTradeNo(b, tradeNo);
    if (!order) return Backend::refuse("订单不存在");
    // Status 2 marks an order as cancelled, and only a pending order can move to it.
    if (order->value("status", 0LL) != 0) return Backend::refuse("只可以取消待支付订单");
    (*order)["status"] = 2;
    (*order)["updated_at"] = now();
    return Backend::ok(true);
}

// Newest first, as the panel lists them: the first order is the one just made.
Reply orders(Backend& b, const Call&) {
    // Sorts a copy of the orders. stable_sort keeps the stored order among orders with equal
    // created_at, such as two made in the same second.
    Json list = section(b, "orders", Json::array());
    std::stable_sort(list.begin(), list.end(), [](const Json& x, const Json& y) {
        return x.value("created_at", 0LL) > y.value("created_at", 0LL);
    });
    Json out = Json::array();
    for (const auto& o : list)
        out.push_back(publicOrder(b, o));
    return Backend::ok(out);
}

Reply paymentMethods(Backend& b, const Call&) {
    Json out = Json::array();
    for (auto m : section(b, "paymentMethods", Json::array())) {
        // The checkout answer stays inside the backend; only the method's other fields are listed.
        m.erase("checkout");
        out.push_back(m);
    }
    return Backend::ok(out);
}

Reply checkCoupon(Backend& b, const Call& call) {
    std::string code;
    long long planId = 0;
    if (!bodyText(call, "code", code) || !bodyInteger(call, "plan_id", planId))
        return Backend::refuse("参数错误");
    // The first coupon with the code decides. A limit_plan_ids array restricts it to those plan
    // ids, while a missing or non-array value allows any plan.
    for (const auto& c : section(b, "coupons", Json::array())) {
        if (c.value("code", "") != code) continue;
        const Json plans = c.value("limit_plan_ids", Json());
        if (plans.is_array()) {
            bool allowed = false;
            for (const auto& p : plans)
                if (p == planId) allowed = true;
            if (!allowed) return Backend::refuse("该订阅无法使用此优惠码");
        }
        return Backend::ok(c);
    }
    return Backend::refuse("优惠券无效");
}

Reply optimizeIps(Backend& b, const Call& call) {
    std::string country;
    if (!bodyText(call, "country", country)) return Backend::refuse("参数错误");
    // An unknown country gives an empty ip list.
    return Backend::ok(Json{{"ips", section(b, "optimizeIps").value(country, Json::array())}});
}

Reply appConfig(Backend& b, const Call&) {
    return Backend::ok(section(b, "appConfig"));
}

Reply upgrade(Backend& b, const Call&) {
    return Backend::ok(section(b, "upgrade"));
}

Reply emergencyNotice(Backend& b, const Call&) {
    return Backend::ok(section(b, "emergencyNotice"));
}

Reply sendEmailToUser(Backend& b, const Call& call) {
    std::string email;
    std::string type;
    if (!bodyText(call, "email", email) || !bodyText(call, "email_type", type))
        return Backend::refuse("参数错误");
    // The mail is only appended to sentEmails in the data.
    b.data()["sentEmails"].push_back(Json{{"email", email}, {"email_type", type}});
    return Backend::ok(true);
}

// The backup address list, enciphered under the address-list key like the built-in one; the four
// mirrors serve the same file.
Reply mirrorList(Backend& b, const Call&) {
    // The list is dumped as compact JSON, enciphered and encoded URL-safe. A key that is not 24
    // bytes leaves the body empty apart from the newline.
    const std::string plain = section(b, "backupApiList", Json{{"apis", Json::array()}}).dump();
    return Reply{200, aesEncryptText(plain, b.settings().addressListKey) + "\n", AnswerForm::text};
}

// Demo files named by the app configuration (geo databases).
Reply demoFile(Backend& b, const Call& call) {
    const Json files = section(b, "files");
    // The keys of files are full request paths, and the stored string is sent as the body as it
    // is.
    if (!files.contains(call.path) || !files[call.path].is_string())
        return Reply{404, "not found", AnswerForm::text};
    return Reply{200, files[call.path], AnswerForm::text};
}
// The installers the upgrade record names, slowly: `downloads` maps a file name to the stream's
// description (AnswerForm::stream).
Reply download(Backend& b, const Call& call) {
    // The last path segment names the download, so /download/a.exe gives a.exe.
    const std::string name = call.path.substr(call.path.rfind('/') + 1);
    const Json downloads = section(b, "downloads");
    const auto it = downloads.find(name);
    // A download entry must be an object describing the stream; any other value answers 404.
    if (it == downloads.end() || !it->is_object()) return Reply{404, "not found", AnswerForm::text};
    return Reply{200, *it, AnswerForm::stream};
}
} // namespace

// Every status change stamps updated_at. Only a change into status 1 from another status also
// stamps paid_at and applies the order, so marking a paid order paid again grants nothing.
void setOrderStatus(Backend& b, Json& order, long long status) {
    const bool paying = status == 1 && order.value("status", 0LL) != 1;
    order["status"] = status;
    order["updated_at"] = now();
    if (!paying) return;
    order["paid_at"] = now();
    applyPaidOrder(b, order);
}

// Validates the whole change before touching any order, so a rejected change leaves the order as
// it was. An empty result means success. When both status and checks are given, the status is
// applied first, and the checks then replace any remaining script.
std::string changeOrder(Backend& b, const Json& change) {
    if (!change.is_object() || !change.contains("trade_no") || !change["trade_no"].is_string())
        return "an order change needs trade_no";
    const bool hasStatus = change.contains("status");
    const bool hasChecks = change.contains("checks");
    if (hasStatus && !change["status"].is_number_integer()) return "status must be an integer";
    if (hasChecks && !change["checks"].is_array()) return "checks must be a list";
    if (!hasStatus && !hasChecks) return "an order change needs a status or checks";
    if (hasChecks) {
        // Each check must be an integer status or the text "error".
        for (const auto& c : change["checks"])
            if (!c.is_number_integer() && c != "error") return "checks are statuses or \"error\"";
    }
    Json* order = orderByTradeNo(b, change["trade_no"].get<std::string>());
    if (!order) return "no such order";
    if (hasStatus) setOrderStatus(b, *order, change["status"].get<long long>());
    if (hasChecks) (*order)["_checks"] = change["checks"];
    return {};
}

void registerRoutes(Backend& b) {
    // The API routes answer enciphered JSON. The mirror lists, the geo file and the pay page
    // answer text, and downloads stream.
    const auto E = AnswerForm::enciphered;
    b.addRoute({"GET", "/api/v1/hello", false, E, hello});
    b.addRoute({"GET", "/api/v1/user/info", true, E, userInfo});
    b.addRoute({"GET", "/api/v1/user/getSubscribe", true, E, getSubscribe});
    b.addRoute({"GET", "/api/v1/user/comm/config", true, E, commConfig});
    b.addRoute({"GET", "/api/v1/user/plan/fetch", true, E, userPlan});
    b.addRoute({"GET", "/api/v1/guest/plan/fetch", false, E, guestPlans});
    b.addRoute({"GET", "/api/v1/user/server/fetch", true, E, servers});
    b.addRoute({"GET", "/api/v1/user/notice/fetch", true, E, notices});
    b.addRoute({"GET", "/api/v1/customTranslate", false, E, customTranslate});
    b.addRoute({"GET", "/api/v1/promotion", false, E, promotion});
    b.addRoute({"GET", "/api/v1/share/data", false, E, shareData});
    b.addRoute({"GET", "/api/v1/user/invite/save", true, E, inviteSave});
    b.addRoute({"GET", "/api/v1/user/invite/fetch", true, E, inviteFetch});
    b.addRoute({"POST", "/api/v1/user/order/save", true, E, saveOrder});
    b.addRoute({"POST", "/api/v1/user/order/checkout", true, E, checkout});
    b.addRoute({"GET", "/api/v1/user/order/check", true, E, checkOrder});
    b.addRoute({"GET", "/api/v1/user/order/detail", true, E, orderDetail});
    b.addRoute({"POST", "/api/v1/user/order/cancel", true, E, cancelOrder});
    b.addRoute({"GET", "/api/v1/user/order/fetch", true, E, orders});
    b.addRoute({"GET", "/api/v1/user/order/getPaymentMethod", true, E, paymentMethods});
    b.addRoute({"POST", "/api/v1/user/coupon/check", true, E, checkCoupon});
    b.addRoute({"POST", "/api/v1/passport/auth/login", false, E, login});
    b.addRoute({"POST", "/api/v1/passport/auth/register", false, E, registerAccount});
    b.addRoute({"POST", "/api/v1/passport/auth/forget", false, E, forget});
    b.addRoute({"POST", "/api/v1/passport/comm/sendEmailVerify", false, E, sendEmailVerify});
    b.addRoute({"POST", "/api/v1/passport/auth/getQuickLoginUrl", true, E, quickLoginUrl});
    b.addRoute({"POST", "/api/v1/optimize/getips", true, E, optimizeIps});
    b.addRoute({"GET", "/api/v1/appConfig", false, E, appConfig});
    b.addRoute({"GET", "/api/v1/upgrade", false, E, upgrade});
    b.addRoute({"GET", "/api/v1/emergencyNotice", false, E, emergencyNotice});
    b.addRoute({"POST", "/api/v1/custom/sendEmailToUser", true, E, sendEmailToUser});
    // The four mirror paths share one handler and so give the same answer.
    for (const char* mirror : {"/mirror1/kivo-apis.json", "/mirror2/kivo-apis.json",
                               "/mirror3/kivo-apis.json", "/mirror4/kivo-apis.json"})
        b.addRoute({"GET", mirror, false, AnswerForm::text, mirrorList});
    b.addRoute({"GET", "/geo/Country.mmdb", false, AnswerForm::text, demoFile});
    b.addRoute({"GET", "/download/*", false, AnswerForm::stream, download});
    b.addRoute({"GET", "/pay", false, AnswerForm::text, payPage});
}

} // namespace devbackend
