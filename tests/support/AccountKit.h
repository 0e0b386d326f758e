#pragma once

// Helpers of the account tests: log lines as a list, the calls a dev backend's route saw, and the
// app's window (offscreen) driven by objectName.

#include "data/RecordControllers.h"
#include "support/DevBackend.h"
#include "support/LogCapture.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>

namespace kivo {
class ApiClient;
class AppServices;
class Router;
class PageControllers;
class ShellPages;
} // namespace kivo

namespace kivo::test {

class MessageLog;
class TestDataDir;
class TestNavigator;

// What the account flow tests run on: the app's services (their router registered), a dev backend
// with the demo data, the client on it and the app-wide controllers registered. Per case
// (beginCase/endCase): a fresh data folder with the store open, the messages recorded, the router on a
// navigator without pages, the backend's scripts and log dropped, the clock at `timeScale`. A test
// that inherits it names the parts as its members.
class AccountFlowEnv {
public:
    // The backend calls' time-outs, scaled with the clock like every wait: long enough that a
    // loaded machine's slow answer is not a failure (3 s at the usual scale), as in the store's kit.
    static constexpr std::chrono::milliseconds kApiTimeout{300'000};

    AccountFlowEnv();
    ~AccountFlowEnv();
    bool isReady() const;
    void beginCase(double timeScale = 0.01);
    void endCase();

    AppServices& services() const { return *services_; }
    Router& router() const;
    ApiClient& client() const { return *client_; }
    DevBackend& backend() const { return *backend_; }
    const AppControllers& controllers() const { return controllers_; }
    MessageLog& messages() const { return *messages_; }
    TestDataDir& data() const { return *data_; }

protected:
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<ApiClient> client_;
    AppControllers controllers_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<MessageLog> messages_;
    std::unique_ptr<TestNavigator> navigator_;
};

// The requests that reached the route `path`, oldest first.
nlohmann::ordered_json routeCalls(DevBackend& backend, const std::string& path);
// A request's query as the route saw it, without the `token` and `auth_data` every request has.
nlohmann::ordered_json callQuery(const nlohmann::ordered_json& entry);
// A JSON value as text: a string as it is, anything else as JSON.
QString jsonText(const nlohmann::ordered_json& value);

// The app's root window built from the app's QML module with the given services and page factory
// (none: the shell pages' alone), shown at 400 x 800.
// The test links the app's root module (LAYER app, QML).
class AppWindow {
public:
    AppWindow(AppServices& services, const AppControllers& controllers, ShellPages* shellPages,
              PageControllers* pages = nullptr);
    ~AppWindow();
    bool isValid() const { return window_ != nullptr; }
    QString errorString() const { return error_; }
    QQuickWindow* window() const { return window_.get(); }

    QQuickItem* item(const QString& name) const;
    // Shown and on screen: the item and every item up the chain are visible.
    static bool shown(QQuickItem* item);
    bool shown(const QString& name) const { return shown(item(name)); }
    // The `text` of an item; a marker text when there is none.
    QString text(const QString& name) const;
    // The page stack's move in or out is over: until then a click may land on the page leaving.
    void settle();
    void click(const QString& name);
    // Types into an AccountTextField (its input is `<field>Input`), replacing what it held.
    void type(const QString& field, const QString& typed);

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QString error_;
};

} // namespace kivo::test
