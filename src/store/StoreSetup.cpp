/*
 * Builds the store's parts from the app's composition and answers two callers from them.
 * StoreRouteHooks forwards the root route's three hooks to the free functions over its own copy of
 * the parts. StorePages hands out controllers from the registry: the plans controller is reused
 * while registered, and each "/buy" request gets a new checkout controller bound to the router
 * under its class name.
 */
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
#include "store/PlansPageController.h"
#include "store/StoreLinks.h"

#include <QDir>
#include <QQmlEngine>

namespace kivo {

// Aggregate initialization follows StoreParts' member order, so `flags` fills `home`; each field
// refers to what `parts` reaches rather than copying it.
StoreParts StoreParts::from(const AppParts& parts) {
    return {parts.controllers, parts.services, parts.api,   parts.scheduler,
            parts.supportChat, parts.flags,    &parts.frame};
}

bool paymentPending(const StoreParts& parts) {
    return parts.home.paymentPending();
}

void startPendingOrderCheck(const StoreParts& parts) {
    startPendingOrderCheck(parts.home, {parts.controllers.app, parts.controllers.order}, parts.scheduler);
}

QCoro::Task<> refreshHomeForced(const StoreParts& parts) {
    // The guarded pointer is tested before awaiting, so a scheduler already destroyed means no
    // refresh.
    QPointer<RefreshScheduler> scheduler = &parts.scheduler;
    if (scheduler) co_await scheduler->refreshHome(true);
}

// Each hook forwards to the free function of the same name over the copied parts.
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

QObject* StorePages::forRoute(const QString& route) {
    return route == QLatin1String("/buy") ? beginCheckout() : nullptr;
}

QObject* StorePages::forTab(int tab, QObject*) {
    return tab == Plans ? plansPageController() : nullptr;
}

PlansPageController* StorePages::plansPageController() const {
    // No controller without parts (the optional-only constructor) or without a registry.
    if (!parts_ || !pages_) return nullptr;
    auto* controller = pages_->findExisting<PlansPageController>();
    // A new controller is made only when none is registered, for example after the registry
    // removed it.
    if (!controller) controller = pages_->put(new PlansPageController(PlansPageController::Targets::from(*parts_)));
    // C++ ownership keeps QML's garbage collector from deleting an object the registry still
    // holds.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

QCoro::Task<> StorePages::refreshPlansPage(bool fetch) const {
    // This only looks up and never creates, so before the plans tab first asks for its controller
    // this does nothing.
    QPointer<PlansPageController> page = pages_ ? pages_->findExisting<PlansPageController>() : nullptr;
    if (page) co_await page->refreshPlansPage(fetch, false);
}

CheckoutController* StorePages::beginCheckout() const {
    if (!parts_ || !pages_) return nullptr;
    // Unlike the plans controller, a fresh checkout controller is put into the registry on every
    // call.
    auto* controller = pages_->put(new CheckoutController(CheckoutController::Targets::from(*parts_)));
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    parts_->services.router.bindController(QStringLiteral("CheckoutController"));
    return controller;
}

} // namespace kivo
