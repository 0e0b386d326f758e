#include "store/StoreSetup.h"

#include "base/AppPaths.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/OrderPolls.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/RootRoutes.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "shell/kit/SupportChat.h"
#include "store/CheckoutController.h"
#include "store/PlansPageController.h"
#include "store/StoreLinks.h"

#include <QDir>
#include <QQmlEngine>

namespace kivo {

void installStorePages() {
    // Made with the shell's services of the start-up running when they are first looked up.
    addLazyPageController("PlansPageController", []() -> QObject* {
        return new PlansPageController(PlansPageController::Targets::fromRegistry(startupServices()));
    });
    addLazyPageController("CheckoutController", []() -> QObject* {
        return new CheckoutController(CheckoutController::Targets::fromRegistry(startupServices()));
    });
}

namespace {
QCoro::Task<> refreshHomeForced() {
    if (auto* scheduler = registry().find<RefreshScheduler>()) co_await scheduler->refreshHome(true);
}
} // namespace

RootRouteHooks storeRouteHooks() {
    RootRouteHooks hooks;
    hooks.paymentPending = [] {
        const HomeFlags* home = registeredHomeFlags();
        return home && home->paymentPending();
    };
    hooks.startPendingOrderCheck = [] {
        if (HomeFlags* home = registeredHomeFlags()) startPendingOrderCheck(*home);
    };
    // The purchase page asks for it (AppController.refreshOnReturnHome).
    hooks.refreshHomeForced = refreshHomeForced;
    return hooks;
}

// The signed-in chat is the one every page opens.
void StorePages::openSupportChat() const {
    if (auto* chat = registry().find<SupportChat>()) chat->open();
}

// The guest form through the link opener; the installation's settings come with the API client.
void StorePages::openGuestSupportChat() const {
    AppServices* services = startupServices();
    const auto* client = registry().find<ApiClient>();
    if (!services || !client) return;
    spawn(services->openUrl.openExternalUrl(supportChatUrl(client->settings(), std::nullopt)),
          QStringLiteral("openSupportChat"));
}

QUrl StorePages::assetUrl(const QString& relativePath) const {
    return QUrl::fromLocalFile(QDir(assetsDir()).filePath(relativePath));
}

PlansPageController* StorePages::plansPageController() const {
    auto* controller = registry().find<PlansPageController>();
    if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

CheckoutController* StorePages::beginCheckout() const {
    auto* controller =
        registry().put(new CheckoutController(CheckoutController::Targets::fromRegistry(startupServices())));
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    if (AppServices* services = startupServices())
        services->router.bindController(QStringLiteral("CheckoutController"));
    return controller;
}

} // namespace kivo
