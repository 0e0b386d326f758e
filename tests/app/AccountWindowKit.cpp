/*
 * Builds and tears down the signed-out app window that the account pages' tests drive.
 * startAccountWindow starts a dev backend, builds a client and the app's controllers over it, and
 * puts the router and controllers into registry(). It then builds a session over an idle
 * connection and chains the shell, account and tab page controllers into one AppWindow. Call
 * startAccountWindow before any window helper. stopAccountWindow releases the parts and puts back
 * the clock scale that start changed.
 */
#include "AccountWindowKit.h"

#include "account/AccountPages.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "shell/AppServices.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "shell/Translations.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/HostTabs.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"
#include "support/IdleConnection.h"

#include <QTest>

namespace kivo::test {

AccountWindowKit::AccountWindowKit() = default;
AccountWindowKit::~AccountWindowKit() = default;

void AccountWindowKit::startAccountWindow() {
    services_ = std::make_unique<AppServices>(InstallSettings{});
    registry().putShared<Router>(&services_->router);
    backend_ = std::make_unique<DevBackend>(devSettingsPath(), demoDataPath());
    // QVERIFY returns from this method on failure, so a backend that did not start leaves every
    // later member null.
    QVERIFY(backend_->isRunning());
    client_ = std::make_unique<ApiClient>(devBackendSettings(*backend_));
    controllers_ = constructAppControllerSet(*client_);
    registerAppControllerSet(registry(), controllers_);
    connection_ = std::make_unique<IdleConnection>(Connection::Targets{&flags_, controllers_.app, nullptr, nullptr, nullptr, nullptr});
    session_ = std::make_unique<SessionService>(
        SessionService::Targets{controllers_, flags_, connection_->connection, services_->router});
    services_->translations.setPreferredLanguages(QStringList{"en-US"});

    data_ = std::make_unique<TestDataDir>();
    // Waits for the preference store to be ready once, after the test data directory exists and
    // before any page is built.
    runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    ntp_ = std::make_unique<NtpServer>();
    // The client's settings are replaced so that its ntpServers list holds only the local time
    // server's address.
    InstallSettings settings = devBackendSettings(*backend_);
    settings.ntpServers = {ntp_->address()};
    client_->setSettings(settings);
    frames_ = std::make_unique<MainFrameStart>(nullptr);
    shellPages_ = std::make_unique<ShellPages>(SplashController::Services{services_->splashDialogs,
                                                                          services_->openUrl,
                                                                          services_->translations,
                                                                          services_->router,
                                                                          *client_,
                                                                          controllers_,
                                                                          {}},
                                               nullptr, frames_.get());
    accountPages_ = std::make_unique<AccountPages>(
        AccountPages::Parts{&services_->router, controllers_.user, controllers_.app, &registry()});
    tabs_ = std::make_unique<HostTabs>();
    pages_ = std::make_unique<PageControllerChain>(
        std::initializer_list<PageControllers*>{shellPages_.get(), accountPages_.get(), tabs_.get()});
    // The clock runs at 1/100 of real time until stopAccountWindow sets it back to 1.0, so each
    // start needs a matching stop.
    Clock::setTimeScale(0.01);
    messages_ = std::make_unique<MessageLog>(services_->messages);

    window_ = std::make_unique<AppWindow>(*services_, controllers_, shellPages_.get(), pages_.get());
    // On failure, the window's own error string is printed with the test failure.
    QVERIFY2(window_->isValid(), qPrintable(window_->errorString()));
}

void AccountWindowKit::stopAccountWindow() {
    // The window goes first, then the session and connection, and then the services whose router
    // they were built over.
    window_.reset();
    pages_.reset();
    tabs_.reset();
    session_.reset();
    connection_.reset();
    services_.reset();
    messages_.reset();
    Clock::setTimeScale(1.0);
    // The data directory and the backend go last, once the parts that use them are gone.
    data_.reset();
    backend_.reset();
}

} // namespace kivo::test
