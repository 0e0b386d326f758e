/*
 * Creates the notification page's controller on demand from the store's parts and hands it to the
 * route or to the refresh scheduler. controller returns the one in the registry or puts a new one
 * there. begin binds a newly made controller to its route and keeps the QML engine from owning it.
 */
#include "store/NoticesSetup.h"

#include "data/ControllerRegistry.h"
#include "shell/AppServices.h"
#include "shell/Router.h"

#include <QQmlEngine>

namespace kivo {

NoticesPageController::Targets noticesPageTargets(const StoreParts& parts) {
    return {parts.controllers.notice, parts.controllers.app, &parts.services.openUrl,
            &parts.services.translations, &parts.home};
}

NoticesPageController* NoticesPages::controller(bool& made) const {
    // made is reset first, so the caller learns whether this call created the controller.
    made = false;
    if (!parts_ || !pages_) return nullptr;
    if (auto* existing = pages_->findExisting<NoticesPageController>()) return existing;
    made = true;
    return pages_->put(new NoticesPageController(noticesPageTargets(*parts_)));
}

QCoro::Task<> NoticesPages::refreshNoticesPage(bool bypassCache) const {
    bool made = false;
    QPointer<NoticesPageController> page = controller(made);
    if (page) co_await page->refreshNoticesPage(bypassCache, false);
}

QObject* NoticesPages::forRoute(const QString& route) {
    return route == QLatin1String("/notification") ? begin() : nullptr;
}

QObject* NoticesPages::begin() const {
    bool made = false;
    NoticesPageController* controller = this->controller(made);
    if (!controller) return nullptr;
    if (made) parts_->services.router.bindController(QStringLiteral("NoticesPageController"));
    // CppOwnership stops the QML engine from garbage-collecting the controller it receives.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
