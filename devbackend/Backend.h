#pragma once

// The local backend: plain and gateway modes in one server, a route table, test scripts and a request
// log. Routes are plain functions of a decoded call; adding one is one line in Routes.cpp.

#include "GatewayCheck.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace devbackend {

class TimeServer;
using Json = nlohmann::ordered_json;

// Query items of a raw query text as a JSON object of texts (the last value of a repeated name wins).
Json queryObject(const std::string& raw);

// How an answer is written: enciphered text (what the backend normally sends), a plain JSON object, a
// text sent as it is (the body must be a JSON string; the mirrors' list files), or a slow download,
// whose body describes it: `pattern` repeated to `size` bytes, sent `chunkBytes` at a time, each
// after `chunkDelayMs`; with `cutAfter` >= 0 the whole length is announced, yet the connection is
// dropped once that many bytes are out.
enum class AnswerForm { enciphered, plain, text, stream };

struct Settings {
    std::string payloadKey;
    SigV4Key sigV4;
    KeyPair keyPair;            // of the key-pair gateway addresses; empty: that gateway refuses everything
    std::string addressListKey; // enciphers the backup address list the mirrors serve
    std::string emailSignKey;   // checks the e-mail signature of the verification-code call
};
// Reads the keys from a settings file of the client's form; throws with a message on a bad file.
Settings loadSettings(const std::string& path);

// One backend call after the gateway layer: what a route sees.
struct Call {
    std::string method;
    std::string path; // "/api/v1/..."
    Json query = Json::object();
    Json body; // null when none
    std::string token;
    std::multimap<std::string, std::string> headers; // of the HTTP request, lower-case names
};

struct Reply {
    int status = 200;
    Json body = Json::object();
    AnswerForm form = AnswerForm::enciphered;
};

class Backend;
using RouteHandler = std::function<Reply(Backend&, const Call&)>;

struct Route {
    std::string method;
    std::string path;      // ending in "/*": every path under it
    bool signedIn = false; // needs a known token (else 403)
    AnswerForm form = AnswerForm::enciphered;
    RouteHandler handler;
};

class Backend {
public:
    Backend(Settings settings, Json data);

    void addRoute(Route route);
    void handle(const httplib::Request& req, httplib::Response& res);
    // Releases every hanging request.
    void releaseAll();
    // Ends hanging requests soon; safe to call from a signal handler.
    void setStopping() { stopping_ = true; }
    // The time server whose clock /_control/clock shifts; none: that call is refused.
    void setTimeServer(TimeServer* timeServer) { timeServer_ = timeServer; }

    // Demo data, under the data lock.
    Json& data() { return data_; }
    const Json* userByToken(const std::string& token) const;
    Json* userByToken(const std::string& token);
    const Settings& settings() const { return settings_; }
    static Reply ok(Json data) { return Reply{200, Json{{"data", std::move(data)}}}; }
    static Reply refuse(const std::string& message) { return Reply{500, Json{{"message", message}}}; }

private:
    struct Script {
        std::string method; // empty: any
        std::string host;   // empty: any; else the request's host, with or without its port
        int status = 200;
        bool hasBody = false;
        Json body;
        std::string rawBody;             // sent as it is when form is "raw"
        std::string form = "enciphered"; // "enciphered", "plain" or "raw"
        int delayMs = 0;
        bool hang = false;
        int times = -1; // -1: every request
        long truncateAfter = -1; // >= 0: a raw body is cut off after that many bytes (connection closed)
    };

    void handleControl(const httplib::Request& req, httplib::Response& res, const std::string& path);
    bool takeScript(const std::string& method, const std::string& path, const std::string& host, Script& out);
    void write(httplib::Response& res, const Reply& reply) const;
    void log(Json entry);

    Settings settings_;
    std::mutex mutex_; // data, scripts, log
    Json data_;
    std::map<std::string, Route> routes_; // "METHOD path"
    std::multimap<std::string, Script> scripts_;
    std::vector<Json> log_;
    std::condition_variable released_;
    unsigned long releaseGeneration_ = 0;
    std::atomic<bool> stopping_{false};
    TimeServer* timeServer_ = nullptr;
};

void registerRoutes(Backend& backend);

// An order's status as a payment or its provider would set it; paying (status 1) stamps `paid_at`
// and gives the owner what was bought. Under the data lock.
void setOrderStatus(Backend& backend, Json& order, long long status);
// /_control/order: {"trade_no", "status"?, "checks"?}. The empty text on success, else the reason.
// Under the data lock.
std::string changeOrder(Backend& backend, const Json& change);

} // namespace devbackend
