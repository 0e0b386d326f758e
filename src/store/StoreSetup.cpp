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
    PageControllerRegistrars& registrars = pageControllerRegistrars();
    registrars.plans = [](AppServices& services) {
        registry().lazyPut<PlansPageController>([&services] {
            return new PlansPageController(PlansPageController::Targets::fromRegistry(&services));
        });
    };
    registrars.checkout = [](AppServices& services) {
        registry().lazyPut<CheckoutController>([&services] {
            return new CheckoutController(CheckoutController::Targets::fromRegistry(&services));
        });
    };

    RootRouteHooks& hooks = rootRouteHooks();
    hooks.paymentPending = [] {
        const HomeFlags* home = registeredHomeFlags();
        return home && home->paymentPending();
    };
    hooks.startPendingOrderCheck = [] {
        if (HomeFlags* home = registeredHomeFlags()) startPendingOrderCheck(*home);
    };
    // The purchase page asks for it (AppController.refreshOnReturnHome).
    if (!hooks.refreshHomeForced) {
        hooks.refreshHomeForced = []() -> QCoro::Task<> {
            if (auto* scheduler = registry().find<RefreshScheduler>()) co_await scheduler->refreshHome(true);
        };
    }
}

namespace {
// The chat page through the link opener; the installation's settings come with the API client.
void openChat(bool withUser) {
    AppServices* services = pageControllerRegistrars().services;
    const auto* user = registry().find<UserController>();
    const ApiClient* client = user ? user->accountApi.apiClient() : nullptr;
    if (!services || !client) return;
    std::optional<QString> email;
    if (withUser) email = user->userInfo() ? user->userInfo()->email : QString();
    spawn(services->openUrl.openExternalUrl(supportChatUrl(client->settings(), email)),
          QStringLiteral("openSupportChat"));
}
} // namespace

void StorePages::openSupportChat() const {
    openChat(true);
}

void StorePages::openGuestSupportChat() const {
    openChat(false);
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
    auto* controller = registry().put(new CheckoutController(
        CheckoutController::Targets::fromRegistry(pageControllerRegistrars().services)));
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    if (AppServices* services = pageControllerRegistrars().services)
        services->router.bindController(QStringLiteral("CheckoutController"));
    return controller;
}

} // namespace kivo
