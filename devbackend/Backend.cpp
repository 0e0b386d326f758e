#include "Backend.h"

#include "DevCrypto.h"
#include "TimeServer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace devbackend {
namespace {
// With plain, the call is taken from the HTTP request itself; the other two kinds need a signature
// and an enciphered request_data body.
enum class Gateway { plain, keyPair, sigV4 };

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The gateway kind follows the host name, as the client decides it.
Gateway gatewayOf(const std::string& hostWithPort) {
    // The port after the last colon is cut off before matching, so "Api.X.com:443" becomes
    // "api.x.com".
    const std::string host = lower(hostWithPort.substr(
        0, hostWithPort.rfind(':') == std::string::npos ? std::string::npos : hostWithPort.rfind(':')));
    if (host == "apigw.tencentcs.com" || endsWith(host, ".apigw.tencentcs.com")) return Gateway::keyPair;
    // Each dot-separated label is compared whole against the sigV4 label, so it may sit anywhere
    // in the host but does not match as part of a longer label.
    size_t start = 0;
    while (start <= host.size()) {
        const size_t dot = host.find('.', start);
        if (host.substr(start, dot == std::string::npos ? std::string::npos : dot - start) == "amazonaws")
            return Gateway::sigV4;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return Gateway::plain;
}

std::string text(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Invalid UTF-8 in strings is replaced instead of making dump throw, so logging or answering with
// odd request bytes cannot fail.
std::string safeDump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Drops everything before the first "/api/", so "/prod/api/v1/user" becomes "/api/v1/user"; a path
// without it is kept whole.
std::string routePath(const std::string& path) {
    const auto at = path.find("/api/");
    return at == std::string::npos ? path : path.substr(at);
}
} // namespace

// Query items of a raw query text as a JSON object of texts (the last value of a repeated name wins).
Json queryObject(const std::string& raw) {
    Json out = Json::object();
    size_t start = 0;
    while (start < raw.size()) {
        size_t amp = raw.find('&', start);
        if (amp == std::string::npos) amp = raw.size();
        const std::string item = raw.substr(start, amp - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            // A '+' becomes a space before percent decoding; "a=1&b=x+y&a=2&c" gives {"a": "2",
            // "b": "x y", "c": ""}.
            auto decode = [](std::string s) {
                for (auto& c : s)
                    if (c == '+') c = ' ';
                return percentDecode(s);
            };
            out[decode(item.substr(0, eq))] =
                eq == std::string::npos ? std::string() : decode(item.substr(eq + 1));
        }
        start = amp + 1;
    }
    return out;
}

Settings loadSettings(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read settings file " + path);
    // Parsed without exceptions: bad JSON becomes a discarded value, which fails the object check
    // below and throws with the path.
    const Json j = Json::parse(in, nullptr, false);
    if (!j.is_object()) throw std::runtime_error(path + " is not a JSON object");
    const Json secrets = j.value("secrets", Json::object());
    Settings s;
    s.payloadKey = text(secrets, "payloadKey");
    if (s.payloadKey.size() != 24) throw std::runtime_error("secrets.payloadKey must have 24 characters");
    // The region and service of the sigV4 key are fixed here; only the key id and secret come from
    // the file.
    s.sigV4 = SigV4Key{text(secrets, "gatewayAccessKeyId"), text(secrets, "gatewaySecretKey"), "ap-east-1",
                       "execute-api"};
    const Json gateway = j.value("devGateway", Json::object());
    s.keyPair = KeyPair{text(gateway, "keyId"), text(gateway, "keySecret")};
    s.addressListKey = text(secrets, "addressListKey");
    s.emailSignKey = text(secrets, "emailSignKey");
    return s;
}

Backend::Backend(Settings settings, Json data)
    : settings_(std::move(settings))
    , data_(std::move(data)) {}

void Backend::addRoute(Route route) {
    const std::string key = route.method + " " + route.path;
    routes_[key] = std::move(route);
}

const Json* Backend::userByToken(const std::string& token) const {
    // Shares the search with the non-const overload through const_cast; the search itself changes
    // nothing.
    return const_cast<Backend*>(this)->userByToken(token);
}

Json* Backend::userByToken(const std::string& token) {
    // An empty token never matches, not even a user whose token field is missing, for which text
    // gives the empty string.
    if (token.empty()) return nullptr;
    const auto users = data_.find("users");
    if (users == data_.end() || !users->is_array()) return nullptr;
    for (auto& u : *users)
        if (text(u, "token") == token) return &u;
    return nullptr;
}

void Backend::log(Json entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

// The generation is bumped under the lock so that a waiting request, which saved the old value,
// sees the change when woken; notifying after unlocking avoids waking it only to block on the
// mutex.
void Backend::releaseAll() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    released_.notify_all();
}

bool Backend::takeScript(const std::string& method, const std::string& path, const std::string& host,
                         Script& out) {
    std::lock_guard lock(mutex_);
    // The host is compared both whole and without its port, lower-cased, so a script host
    // "api.x.com" matches "API.x.com:8443".
    const std::string bareHost = lower(host.substr(0, host.rfind(':')));
    // Scripts are keyed by the exact call path; among them, the first in insertion order whose
    // method and host fit is taken.
    auto [b, e] = scripts_.equal_range(path);
    for (auto it = b; it != e; ++it) {
        if (!it->second.method.empty() && it->second.method != method) continue;
        const std::string& only = it->second.host;
        if (!only.empty() && only != lower(host) && only != bareHost) continue;
        out = it->second;
        // Only a positive count is counted down. At 0 the script is erased and the function
        // returns at once, so the erased iterator is never used. A count of -1 keeps the script
        // for every request.
        if (it->second.times > 0 && --it->second.times == 0) scripts_.erase(it);
        return true;
    }
    return false;
}

void Backend::write(httplib::Response& res, const Reply& reply) const {
    res.status = reply.status;
    if (reply.form == AnswerForm::stream) {
        struct Stream {
            std::string bytes;
            std::size_t chunkBytes;
            int chunkDelayMs;
            std::size_t end;
        };
        auto stream = std::make_shared<Stream>();
        const std::string pattern = reply.body.value("pattern", std::string("x"));
        // Example: pattern "ab" with size 5 builds "ababa"; a negative size counts as 0.
        const auto size = std::size_t(std::max(0L, reply.body.value("size", 0L)));
        stream->bytes.reserve(size);
        while (stream->bytes.size() < size && !pattern.empty())
            stream->bytes.append(pattern, 0, std::min(pattern.size(), size - stream->bytes.size()));
        stream->chunkBytes = std::size_t(std::max(1L, reply.body.value("chunkBytes", 65536L)));
        stream->chunkDelayMs = reply.body.value("chunkDelayMs", 0);
        const long cut = reply.body.value("cutAfter", -1L);
        // With size 5 and cutAfter 3, end is 3: five bytes are announced but the provider stops
        // after three, which ends the connection early. A cutAfter above size is held to size.
        stream->end = cut >= 0 ? std::min(std::size_t(cut), size) : size;
        res.set_content_provider(
            size, "application/octet-stream",
            [stream, this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Returning false ends the response; stopping_ also ends a slow download so that
                // shutdown is not held up.
                if (offset >= stream->end || stopping_) return false;
                if (stream->chunkDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(stream->chunkDelayMs));
                // Each call sends at most chunkBytes, httplib's requested length and what is left
                // before end.
                const std::size_t n = std::min({stream->chunkBytes, length, stream->end - offset});
                return sink.write(stream->bytes.data() + offset, n);
            });
        return;
    }
    if (reply.form == AnswerForm::text)
        res.set_content(reply.body.is_string() ? reply.body.get<std::string>() : safeDump(reply.body),
                        "text/plain");
    else if (reply.form == AnswerForm::plain)
        res.set_content(safeDump(reply.body), "application/json");
    else
        res.set_content(aesEncryptText(safeDump(reply.body), settings_.payloadKey), "text/plain");
}

void Backend::handle(const httplib::Request& req, httplib::Response& res) {
    // Proxy-form requests (tests reach gateway host names through us as an HTTP proxy) carry the
    // absolute URL in the request line; the host then comes from it, else from the Host header.
    std::string target = req.target;
    std::string host = req.get_header_value("Host");
    for (const char* scheme : {"http://", "https://"}) {
        if (target.rfind(scheme, 0) == 0) {
            const std::string rest = target.substr(std::string(scheme).size());
            const auto slash = rest.find('/');
            host = rest.substr(0, slash);
            target = slash == std::string::npos ? "/" : rest.substr(slash);
        }
    }
    const auto qmark = target.find('?');
    SeenRequest seen;
    seen.method = req.method;
    seen.rawPath = target.substr(0, qmark);
    seen.rawQuery = qmark == std::string::npos ? std::string() : target.substr(qmark + 1);
    for (const auto& [name, value] : req.headers)
        seen.headers.emplace(lower(name), value);
    seen.body = req.body;

    // Control calls return here, before the log entry is built, so they never appear in the
    // request log.
    if (seen.rawPath.rfind("/_control/", 0) == 0) return handleControl(req, res, seen.rawPath);

    Json entry = {{"method", req.method}, {"url", "http://" + host + target}, {"host", host},
                  {"path", seen.rawPath}, {"query", seen.rawQuery},           {"headers", Json::array()},
                  {"body", req.body}};
    for (const auto& [name, value] : req.headers)
        entry["headers"].push_back(Json::array({name, value}));

    auto refuse = [&](int status, const std::string& reason) {
        entry["refused"] = reason;
        log(entry);
        res.status = status;
        res.set_content(safeDump(Json{{"message", reason}}), "application/json");
    };

    Call call;
    call.headers = seen.headers;
    const Gateway gateway = gatewayOf(host);
    const std::time_t now = std::time(nullptr);
    if (gateway != Gateway::plain) {
        entry["gateway"] = gateway == Gateway::keyPair ? "keyPair" : "sigV4";
        const std::string why = gateway == Gateway::keyPair
                                    ? checkKeyPairSignature(seen, settings_.keyPair, now)
                                    : checkSigV4Signature(seen, settings_.sigV4, now);
        if (!why.empty()) return refuse(401, why);
        // A gateway body must be a JSON object whose only key is request_data, a string that
        // deciphers with the payload key into the wrap.
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || body.size() != 1 || !body.contains("request_data") ||
            !body["request_data"].is_string())
            return refuse(400, "the body must hold only request_data");
        const auto wrapText = aesDecryptText(body["request_data"].get<std::string>(), settings_.payloadKey);
        if (!wrapText) return refuse(400, "request_data cannot be deciphered");
        const Json wrap = Json::parse(*wrapText, nullptr, false);
        // The deciphered text is logged even when it is not JSON, to show what the client sent.
        entry["wrapText"] = *wrapText;
        if (!wrap.is_object()) return refuse(400, "the wrap is not a JSON object");
        entry["wrap"] = wrap;
        call.method = text(wrap, "request_method");
        // The wrap's method, path, query and body become the call. A query that is not an object
        // is replaced by an empty one, and a missing body stays null.
        call.path = routePath(text(wrap, "request_path"));
        call.query = wrap.value("query_param", Json::object());
        if (!call.query.is_object()) call.query = Json::object();
        call.body = wrap.value("body_param", Json());
    } else {
        entry["gateway"] = "plain";
        call.method = req.method;
        call.path = routePath(percentDecode(seen.rawPath));
        call.query = queryObject(seen.rawQuery);
        // An empty body leaves call.body null; a non-empty body must be JSON.
        if (!req.body.empty()) {
            call.body = Json::parse(req.body, nullptr, false);
            if (call.body.is_discarded()) return refuse(400, "the body is not JSON");
        }
    }
    auto token = call.query.find("token");
    // The token comes only from the query, and only when it is a string.
    if (token != call.query.end() && token->is_string()) call.token = token->get<std::string>();
    entry["call"] = {
        {"method", call.method}, {"path", call.path}, {"query", call.query}, {"body", call.body}};
    // The entry is logged before any script or route runs, so even a call that hangs is in the
    // log.
    log(entry);

    Script script;
    if (takeScript(call.method, call.path, host, script)) {
        if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
        if (script.hang) {
            std::unique_lock lock(mutex_);
            // The generation is read under the lock. A release changes it and ends the wait, as do
            // stopping_ and the 120-second limit. The 100 ms waits keep checking stopping_, which
            // setStopping sets without notifying.
            const auto generation = releaseGeneration_;
            // Woken by a release; polls the stop flag, which a signal handler may set.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (releaseGeneration_ == generation && !stopping_ && std::chrono::steady_clock::now() < until)
                released_.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (script.form == "raw") {
            res.status = script.status;
            const std::size_t whole = script.rawBody.size();
            // Truncation applies only when it is shorter than the body. For example, a 10-byte
            // body with truncateAfter 4 announces 10 bytes, sends 4, and then the provider returns
            // false.
            if (script.truncateAfter >= 0 && std::size_t(script.truncateAfter) < whole) {
                // Announces the whole length, sends the first bytes, then drops the connection.
                res.set_content_provider(
                    whole, "text/plain",
                    [body = script.rawBody, cut = std::size_t(script.truncateAfter)](
                        std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= cut) return false;
                        sink.write(body.data() + offset, cut - offset);
                        return true;
                    });
                return;
            }
            res.set_content(script.rawBody, "text/plain");
            return;
        }
        if (script.hasBody) {
            return write(res, Reply{script.status, script.body,
                                    script.form == "plain" ? AnswerForm::plain : AnswerForm::enciphered});
        }
        // Only a delay or hang: the route answers as usual.
    }

    auto route = routes_.find(call.method + " " + call.path);
    for (auto it = routes_.begin(); route == routes_.end() && it != routes_.end(); ++it) {
        const std::string& path = it->second.path;
        if (it->second.method == call.method && endsWith(path, "/*") &&
            call.path.rfind(path.substr(0, path.size() - 1), 0) == 0)
            route = it;
    }
    if (route == routes_.end()) {
        res.status = 404;
        res.set_content(safeDump(Json{{"message", "no route " + call.method + " " + call.path}}),
                        "application/json");
        return;
    }
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        // The handler runs under mutex_, so it may read and change the demo data without its own
        // locking. A signed-in route with an unknown or empty token gets 403 in the route's form.
        if (route->second.signedIn && !userByToken(call.token)) {
            reply = Reply{403, Json{{"message", "未登录或登录已过期"}}, route->second.form};
        } else {
            reply = route->second.handler(*this, call);
            // Only a 200 reply takes the route's form; other replies keep the form the handler
            // gave, which is enciphered by default.
            if (reply.status == 200) reply.form = route->second.form;
        }
    }
    // Written after the lock is released, so a slow stream does not hold up other requests.
    write(res, reply);
}

void Backend::handleControl(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    auto answer = [&](const Json& j) { res.set_content(safeDump(j), "application/json"); };
    // Answers with a copy of every logged entry, in arrival order, as one JSON array.
    if (path == "/_control/log" && req.method == "GET") {
        std::lock_guard lock(mutex_);
        Json all = Json::array();
        for (const auto& e : log_)
            all.push_back(e);
        return answer(all);
    }
    if (path == "/_control/reset" && req.method == "POST") {
        {
            std::lock_guard lock(mutex_);
            scripts_.clear();
            log_.clear();
        }
        // A reset also releases hanging requests, so none keeps waiting on a script that is gone.
        releaseAll();
        return answer(Json{{"ok", true}});
    }
    if (path == "/_control/release" && req.method == "POST") {
        releaseAll();
        return answer(Json{{"ok", true}});
    }
    if (path == "/_control/order" && req.method == "POST") {
        // Moves a demo order on, as a payment or its provider would, or scripts its next status
        // answers.
        const Json j = Json::parse(req.body, nullptr, false);
        std::string why;
        {
            std::lock_guard lock(mutex_);
            why = changeOrder(*this, j);
        }
        if (!why.empty()) {
            // changeOrder reports a failure as text; only "no such order" maps to 404, and every
            // other reason maps to 400.
            res.status = why == "no such order" ? 404 : 400;
            return answer(Json{{"message", why}});
        }
        return answer(Json{{"ok", true}});
    }
    if (path == "/_control/data" && req.method == "POST") {
        // Replaces one value of the demo data, named by a JSON pointer ("/emergencyNotice/show").
        const Json j = Json::parse(req.body, nullptr, false);
        if (!j.is_object() || !j.contains("pointer") || !j["pointer"].is_string() || !j.contains("value")) {
            res.status = 400;
            return answer(Json{{"message", "a data change needs a pointer and a value"}});
        }
        try {
            // A malformed pointer, or one that the data cannot take, throws and is answered with
            // 400 and the library's message.
            const Json::json_pointer pointer(j["pointer"].get<std::string>());
            std::lock_guard lock(mutex_);
            data_[pointer] = j["value"];
        } catch (const std::exception& e) {
            res.status = 400;
            return answer(Json{{"message", e.what()}});
        }
        return answer(Json{{"ok", true}});
    }
    if (path == "/_control/clock") {
        // Moves the time server's clock: {"offsetSeconds": 300} answers 5 min ahead, 0 the true time.
        if (!timeServer_) {
            res.status = 404;
            return answer(Json{{"message", "no time server (start with --ntp-port)"}});
        }
        // Any method reads the offset, but only POST changes it; offsetSeconds 1.5 becomes 1500
        // ms.
        if (req.method == "POST") {
            const Json j = Json::parse(req.body, nullptr, false);
            if (!j.is_object() || !j.contains("offsetSeconds") || !j["offsetSeconds"].is_number()) {
                res.status = 400;
                return answer(Json{{"message", "a clock change needs offsetSeconds"}});
            }
            timeServer_->setOffsetMs(static_cast<long long>(j["offsetSeconds"].get<double>() * 1000));
        }
        return answer(Json{{"offsetSeconds", static_cast<double>(timeServer_->offsetMs()) / 1000}});
    }
    if (path == "/_control/script" && req.method == "POST") {
        const Json j = Json::parse(req.body, nullptr, false);
        if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) {
            res.status = 400;
            return answer(Json{{"message", "a script needs a path"}});
        }
        Script s;
        s.method = j.value("method", "");
        s.host = lower(j.value("host", ""));
        s.status = j.value("status", 200);
        // A status of its own answers with it (an empty body unless one is given); only a delay or
        // a hang lets the route answer as usual.
        s.hasBody = j.contains("body") || j.contains("rawBody") || s.status != 200;
        s.body = j.value("body", Json::object());
        s.rawBody = j.value("rawBody", "");
        // A rawBody makes the form raw whatever answer says; otherwise answer chooses the form,
        // with enciphered as the default.
        s.form = j.contains("rawBody") ? "raw" : j.value("answer", "enciphered");
        s.delayMs = j.value("delayMs", 0);
        s.hang = j.value("hang", false);
        s.times = j.value("times", -1);
        s.truncateAfter = j.value("truncateAfter", -1L);
        std::lock_guard lock(mutex_);
        // Several scripts may share a path, and takeScript picks among them in insertion order.
        scripts_.emplace(j["path"].get<std::string>(), std::move(s));
        return answer(Json{{"ok", true}});
    }
    res.status = 404;
    answer(Json{{"message", "unknown control call"}});
}

} // namespace devbackend
