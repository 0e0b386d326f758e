#pragma once

#include "account/SessionService.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "engine/Connection.h"
#include "support/AccountKit.h"
#include "support/IdleConnection.h"

#include <memory>

namespace kivo {
class ApiClient;
class AppServices;
class AccountPages;
class MainFrameStart;
class PageControllerChain;
class ShellPages;
} // namespace kivo

namespace kivo::test {

class DevBackend;
class HostTabs;
class MessageLog;
class NtpServer;
class TestDataDir;

// The app's window signed out over the dev backend, as the account pages' tests start it: the
// services and the app's controllers, a time server, English, the clock at 1/100. A test inherits
// it, calls startAccountWindow() in initTestCase and stopAccountWindow() in cleanupTestCase.
class AccountWindowKit {
protected:
    AccountWindowKit();
    ~AccountWindowKit();
    void startAccountWindow();
    void stopAccountWindow();

    QQuickItem* item(const QString& name) { return window_->item(name); }
    bool shown(QQuickItem* i) { return AppWindow::shown(i); }
    QString text(const QString& name) { return window_->text(name); }
    void click(const QString& name) { window_->click(name); }
    void type(const QString& field, const QString& typed) { window_->type(field, typed); }

    std::unique_ptr<AppServices> services_;
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<NtpServer> ntp_;
    std::unique_ptr<MessageLog> messages_;
    std::unique_ptr<AppWindow> window_;
    AppControllers controllers_;
    std::unique_ptr<MainFrameStart> frames_;
    std::unique_ptr<ShellPages> shellPages_;
    // The sign-out an HTTP 403 asks for, over a connection without a core.
    HomeFlags flags_;
    std::unique_ptr<IdleConnection> connection_;
    std::unique_ptr<SessionService> session_;
    std::unique_ptr<AccountPages> accountPages_;
    std::unique_ptr<HostTabs> tabs_;
    std::unique_ptr<PageControllerChain> pages_;
};

} // namespace kivo::test
