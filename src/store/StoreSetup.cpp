#include "store/StoreSetup.h"

#include "base/AppPaths.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/OrderPolls.h"
#include "data/Orders.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/RootRoutes.h"
#include "shell/Router.h"
#include "shell/Startup.h"
#include "shell/kit/SupportChat.h"
#include "store/CheckoutController.h"
#include "store/NoticesSetup.h"
#include "store/PlansPageController.h"
#include "store/StoreLinks.h"

#include <QDir>
#include <QQmlEngine>

namespace kivo {

StoreParts StoreParts::from(const AppParts& parts) {
    return {parts.controllers, parts.services, parts.api,   parts.scheduler,
            parts.supportChat, parts.flags,    &parts.frame};
}

void installStorePages(const StoreParts& parts) {
    registry().lazyPut<PlansPageController>(
        [parts] { return new PlansPageController(PlansPageController::Targets::from(parts)); });
    registry().lazyPut<CheckoutController>(
        [parts] { return new CheckoutController(CheckoutController::Targets::from(parts)); });
}

QCoro::Task<> refreshOpenPlansPage(bool fetch) {
    QPointer<PlansPageController> page = registry().findExisting<PlansPageController>();
    if (page) co_await page->refreshPlansPage(fetch, false);
}

bool paymentPending(const StoreParts& parts) {
    return parts.home.paymentPending();
}

void startPendingOrderCheck(const StoreParts& parts) {
    startPendingOrderCheck(parts.home, {parts.controllers.app, parts.controllers.order}, parts.scheduler);
}

QCoro::Task<> refreshHomeForced(const StoreParts& parts) {
    QPointer<RefreshScheduler> scheduler = &parts.scheduler;
    if (scheduler) co_await scheduler->refreshHome(true);
}

bool StoreRouteHooks::paymentPending() {
    return kivo::paymentPending(parts_);
}

void StoreRouteHooks::startPendingOrderCheck() {
    kivo::startPendingOrderCheck(parts_);
}

// The purchase page asks for it (AppController.refreshOnReturnHome).
QCoro::Task<> StoreRouteHooks::refreshHomeForced() {
    return kivo::refreshHomeForced(parts_);
}

QObject* StorePageControllers::forRoute(const QString& route) {
    QObject* controller = nullptr;
    bool bound = true;
    if (route == QLatin1String("/buy")) {
        controller = registry().put(new CheckoutController(CheckoutController::Targets::from(parts_)));
    } else if (route == QLatin1String("/notification")) {
        controller = registry().findExisting<NoticesPageController>();
        bound = !controller;
        if (!controller) controller = registry().put(new NoticesPageController(noticesPageTargets(parts_)));
    }
    if (!controller) return nullptr;
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    if (bound)
        parts_.services.router.bindController(
            QString::fromLatin1(ControllerRegistry::keyOf(*controller->metaObject())));
    return controller;
}

QObject* StorePageControllers::forTab(int tab, QObject*) {
    if (tab != Plans) return nullptr;
    auto* controller = registry().find<PlansPageController>();
    if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
