// The backend's routes. Each one is a function of the decoded call; the gateway layer, the token check
// and the answer's encipherment are done by Backend.
#include "Backend.h"

namespace devbackend {
namespace {
std::string queryText(const Call& call, const char* name) {
    auto it = call.query.find(name);
    if (it == call.query.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

Reply hello(Backend&, const Call&) {
    return Backend::ok(true);
}

Reply userInfo(Backend& b, const Call& call) {
    return Backend::ok(b.userByToken(call.token)->value("info", Json::object()));
}

Reply login(Backend& b, const Call& call) {
    const std::string email = queryText(call, "email");
    const std::string password = queryText(call, "password");
    for (const auto& u : b.data().value("users", Json::array())) {
        if (u.value("email", "") == email && u.value("password", "") == password)
            return Backend::ok(
                Json{{"token", u.value("token", "")}, {"auth_data", u.value("auth_data", "")}});
    }
    return Backend::refuse("邮箱或密码错误");
}

Reply saveOrder(Backend& b, const Call& call) {
    const Json& body = call.body;
    if (!body.is_object() || !body.contains("period") || !body["period"].is_string() ||
        !body.contains("plan_id") || !body["plan_id"].is_number_integer())
        return Backend::refuse("参数错误");
    const auto planId = body["plan_id"].get<long long>();
    bool known = false;
    for (const auto& p : b.data().value("plans", Json::array()))
        if (p.value("id", -1LL) == planId) known = true;
    if (!known) return Backend::refuse("该订阅不存在");
    Json& orders = b.data()["orders"];
    if (!orders.is_array()) orders = Json::array();
    const std::string tradeNo = "2024010203040500" + std::to_string(orders.size() + 1);
    Json order = {{"trade_no", tradeNo}, {"plan_id", planId}, {"period", body["period"]}, {"status", 0}};
    if (body.contains("coupon_code")) order["coupon_code"] = body["coupon_code"];
    orders.push_back(std::move(order));
    return Backend::ok(tradeNo);
}
} // namespace

void registerRoutes(Backend& b) {
    b.addRoute({"GET", "/api/v1/hello", false, AnswerForm::enciphered, hello});
    b.addRoute({"GET", "/api/v1/user/info", true, AnswerForm::enciphered, userInfo});
    b.addRoute({"POST", "/api/v1/user/order/save", true, AnswerForm::enciphered, saveOrder});
    b.addRoute({"POST", "/api/v1/passport/auth/login", false, AnswerForm::enciphered, login});
}

} // namespace devbackend
