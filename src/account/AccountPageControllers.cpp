/*
 * Hands the page factory the account controllers: the three form routes get their controller from
 * that class's forPage with the router, and the profile tab gets the registry's
 * ProfilePageController. Each controller returned is marked C++-owned, so the QML engine never
 * deletes it, and a route's controller is bound on the router under its registry key.
 */
#include "account/AccountPageControllers.h"

#include "account/ForgotPasswordController.h"
#include "account/LoginController.h"
#include "account/ProfilePageController.h"
#include "account/RegisterController.h"
#include "data/ControllerRegistry.h"
#include "shell/Router.h"

#include <QQmlEngine>

namespace kivo {

QObject* AccountPageControllers::forRoute(const QString& route) {
    QObject* controller = nullptr;
    if (route == QLatin1String("/login"))
        controller = LoginController::forPage(router_);
    else if (route == QLatin1String("/register"))
        controller = RegisterController::forPage(router_);
    else if (route == QLatin1String("/forgotpassword"))
        controller = ForgotPasswordController::forPage(router_);
    // Unknown routes return null and bind nothing.
    if (!controller) return nullptr;
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    router_.bindController(QString::fromLatin1(ControllerRegistry::keyOf(*controller->metaObject())));
    return controller;
}

QObject* AccountPageControllers::forTab(int tab, QObject*) {
    if (tab != Profile) return nullptr;
    auto* controller = registry().find<ProfilePageController>();
    if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
