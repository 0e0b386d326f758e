#pragma once

#include "data/ApiClient.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace kivo::test {

// The dev backend executable, started as a real process on an ephemeral loopback port, with its
// control API (per-route scripts, request log).
class DevBackend {
public:
    using Json = nlohmann::ordered_json;

    enum class TimeServer { Off, On };
    // Starts the backend with a settings file (keys) and a demo data file, on `port` or, when 0, an
    // ephemeral one, and with its SNTP server on an ephemeral port when asked; isRunning() is false
    // when it did not report its ports.
    DevBackend(const QString& settingsPath, const QString& dataPath, int port = 0,
               TimeServer timeServer = TimeServer::Off);
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    bool isRunning() const { return port_ > 0; }
    int port() const { return port_; }
    // The UDP port of its time server; 0 without one.
    int ntpPort() const { return ntpPort_; }
    // "127.0.0.1:PORT": the address the client's test proxy setting takes.
    QString hostPort() const;
    // "http://127.0.0.1:PORT" followed by `path`.
    QString url(const QString& path = {}) const;

    // Scripts the next answers of one route: {"path", "method", "status", "body", "answer",
    // "rawBody", "delayMs", "hang", "times"}.
    void script(const Json& script);
    // Replaces one value of the demo data, named by a JSON pointer ("/emergencyNotice/show").
    void setData(const std::string& pointer, const Json& value);
    // Every request the backend saw since the last reset, oldest first.
    Json requestLog();
    // Drops scripts and log, releases hanging requests.
    void reset();
    void releaseHanging();

    // One control call as it went: the HTTP status (0 when none came) and the answer.
    struct Answer {
        int status = 0;
        Json body;
    };
    Answer call(const char* method, const std::string& path, const std::string& body = {});

private:
    Json control(const char* method, const std::string& path, const std::string& body = {});

    QProcess process_;
    int port_ = 0;
    int ntpPort_ = 0;
};

// Runs a call and gives the ApiError it failed with; none when it succeeded.
template <typename T> QCoro::Task<std::optional<kivo::ApiError>> failure(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const kivo::ApiError& e) {
        co_return e;
    }
    co_return std::nullopt;
}

} // namespace kivo::test
