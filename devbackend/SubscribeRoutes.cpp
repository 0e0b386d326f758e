// The subscription routes. A subscription URL names its user by the subscription token
// (users[].subscribe.token) and may pick a fixture profile with the query item `profile` ("small",
// "rules", "regions" from profiles/, or "large", built in memory); else the user's own profile text
// (subscribe.profile_text, as a benchmark's data gives it); else the user's subscribe.profile, else
// "small".
#include "SubscribeRoutes.h"

#include "DevCrypto.h"
#include "LargeProfile.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace devbackend {
namespace {

const char* kAgent = "KivoVPN";
const char* kFlag = "kivovpnmeta";

// The query items of a URL (the last value of a repeated name wins).
Json queryItems(const std::string& url) {
    const auto qmark = url.find('?');
    if (qmark == std::string::npos) return Json::object();
    return queryObject(url.substr(qmark + 1, url.find('#', qmark) - qmark - 1));
}

std::string text(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* userBySubscribeToken(Backend& b, const std::string& token) {
    if (token.empty()) return nullptr;
    const auto users = b.data().find("users");
    if (users == b.data().end() || !users->is_array()) return nullptr;
    for (const auto& u : *users)
        if (u.contains("subscribe") && text(u["subscribe"], "token") == token) return &u;
    return nullptr;
}

std::optional<std::string> fixtureText(const std::string& name) {
    if (name == "large") {
        static const std::string large = largeProfileText();
        return large;
    }
    // Only names of the fixture folder, never a path.
    if (name.empty() || name.size() > 40) return std::nullopt;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
    std::ifstream in(std::string(KIVO_DEVBACKEND_PROFILES) + "/" + name + ".yaml", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string fixtureName(const Json& user, const Json& query) {
    if (const std::string named = text(query, "profile"); !named.empty()) return named;
    if (const std::string own = text(user.value("subscribe", Json::object()), "profile"); !own.empty())
        return own;
    return "small";
}

std::optional<std::string> profileFor(const Json& user, const Json& query) {
    if (text(query, "profile").empty())
        if (std::string own = text(user.value("subscribe", Json::object()), "profile_text"); !own.empty()) return own;
    return fixtureText(fixtureName(user, query));
}

Reply textReply(int status, std::string body) {
    return Reply{status, Json(std::move(body)), AnswerForm::text};
}

Reply subscribeContent(Backend& b, const Call& call) {
    if (!call.body.is_object() || !call.body.contains("subscribeUrl") ||
        !call.body["subscribeUrl"].is_string())
        return Backend::refuse("参数错误");
    const Json query = queryItems(call.body["subscribeUrl"].get<std::string>());
    const Json* user = userBySubscribeToken(b, text(query, "token"));
    if (!user) return Backend::refuse("订阅不存在");
    const auto profile = profileFor(*user, query);
    if (!profile) return Backend::refuse("订阅内容不存在");
    return Backend::ok(Json{{"subscribeContent", *profile}});
}

Reply directSubscribe(Backend& b, const Call& call) {
    const auto agent = call.headers.find("user-agent");
    if (agent == call.headers.end() || agent->second != kAgent) return textReply(403, "unsupported client\n");
    if (text(call.query, "flag") != kFlag) return textReply(400, "unsupported profile format\n");
    const Json* user = userBySubscribeToken(b, text(call.query, "token"));
    if (!user) return textReply(403, "unknown subscription\n");
    const auto profile = profileFor(*user, call.query);
    if (!profile) return textReply(404, "no such profile\n");
    return textReply(200, *profile);
}

} // namespace

void registerSubscribeRoutes(Backend& b) {
    b.addRoute(
        {"POST", "/api/v1/custom/getSubscribeContent", true, AnswerForm::enciphered, subscribeContent});
    b.addRoute({"GET", "/api/v1/client/subscribe", false, AnswerForm::text, directSubscribe});
}

} // namespace devbackend
