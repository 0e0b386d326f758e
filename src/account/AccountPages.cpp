/*
 * Builds the account forms for the sign-in, registration and password-reset routes. Each accessor
 * returns the form already held in the pages registry; otherwise it constructs one over the user
 * controller's services and the router, then puts it there. The registration and reset forms also
 * receive the sign-in form held at that moment, or null when none is. forRoute marks the form
 * C++-owned for QML and binds it on the router under its registry key.
 */
#include "account/AccountPages.h"

#include "account/ForgotPasswordController.h"
#include "account/LoginController.h"
#include "account/RegisterController.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "shell/Router.h"

#include <QQmlEngine>

namespace kivo {
namespace {

// Null stays null; ownership changes only for a real form.
template <class T> QObject* forQml(T* form) {
    if (form) QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    return form;
}

// Without a registered user controller the forms get a default-constructed AccountApi.
AccountApi accountApiOf(UserController* user) {
    return user ? user->accountApi : AccountApi();
}

} // namespace

AccountPages::Parts AccountPages::Parts::registered(Router* router) {
    ControllerRegistry& names = registry();
    return {router, names.find<UserController>(), names.find<AppController>(), &names};
}

LoginController* AccountPages::loginForm() const {
    // Without a router or a registry no form is made, so forRoute returns null and leaves the
    // router alone.
    if (!parts_.router || !parts_.pages) return nullptr;
    if (auto* held = parts_.pages->findExisting<LoginController>()) return held;
    return parts_.pages->put(new LoginController(LoginService(parts_.user), *parts_.router));
}

RegisterController* AccountPages::registerForm() const {
    if (!parts_.router || !parts_.pages) return nullptr;
    if (auto* held = parts_.pages->findExisting<RegisterController>()) return held;
    return parts_.pages->put(new RegisterController(accountApiOf(parts_.user), *parts_.router,
                                                    parts_.pages->findExisting<LoginController>()));
}

ForgotPasswordController* AccountPages::forgotPasswordForm() const {
    if (!parts_.router || !parts_.pages) return nullptr;
    if (auto* held = parts_.pages->findExisting<ForgotPasswordController>()) return held;
    return parts_.pages->put(new ForgotPasswordController(accountApiOf(parts_.user), parts_.app, *parts_.router,
                                                          parts_.pages->findExisting<LoginController>()));
}

QObject* AccountPages::forRoute(const QString& route) {
    QObject* form = nullptr;
    if (route == QLatin1String("/login"))
        form = forQml(loginForm());
    else if (route == QLatin1String("/register"))
        form = forQml(registerForm());
    else if (route == QLatin1String("/forgotpassword"))
        form = forQml(forgotPasswordForm());
    if (form) parts_.router->bindController(QString::fromLatin1(ControllerRegistry::keyOf(*form->metaObject())));
    return form;
}

} // namespace kivo
