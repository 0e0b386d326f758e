/*
 * Runs the registration form. Setters emit only on a real change, and validateForm fills the four
 * messages in field order. submitRegistration copies the form before its first wait, caps
 * registrations with a stored count and calls the backend. On success it stores the new count and
 * the credentials and hands them to the sign-in page.
 */
#include "account/RegisterController.h"

#include "account/AccountForms.h"
#include "account/AccountValidators.h"
#include "account/LoginController.h"
#include "base/Clock.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "shell/Router.h"

#include <QPointer>
#include <QQmlEngine>

namespace kivo {

// Every ask gets the same registered form. Without a registered UserController, the API is
// default-constructed.
RegisterController* RegisterController::forPage(Router& router) {
    if (auto* existing = registry().find<RegisterController>()) return existing;
    auto* user = registry().find<UserController>();
    return registry().put(new RegisterController(user ? user->accountApi : AccountApi(), router));
}

void RegisterController::setEmail(const QString& v) {
    setIfChanged(this, email_, v, &RegisterController::emailChanged);
}
void RegisterController::setPassword(const QString& v) {
    setIfChanged(this, password_, v, &RegisterController::passwordChanged);
}
void RegisterController::setConfirmation(const QString& v) {
    setIfChanged(this, confirmation_, v, &RegisterController::confirmationChanged);
}
void RegisterController::setInviteCode(const QString& v) {
    setIfChanged(this, inviteCode_, v, &RegisterController::inviteCodeChanged);
}
void RegisterController::setShowPassword(bool v) {
    setIfChanged(this, showPassword_, v, &RegisterController::showPasswordChanged);
}
void RegisterController::setIsRegistering(bool v) {
    setIfChanged(this, isRegistering_, v, &RegisterController::isRegisteringChanged);
}

// The four messages are compared as one array, so errorsChanged fires once per validation, and not
// at all when nothing changed.
void RegisterController::setErrors(const std::array<QString, 4>& found) {
    if (errors_ == found) return;
    errors_ = found;
    emit errorsChanged();
}

// showPassword and isRegistering keep their values here.
void RegisterController::onStart() {
    setEmail(QString());
    setPassword(QString());
    setConfirmation(QString());
    setInviteCode(QString());
    setErrors({});
}

bool RegisterController::validateForm() {
    setErrors({fieldMessage(validateEmail(email_)), fieldMessage(validateRegisterPassword(password_)),
               fieldMessage(validatePasswordConfirmation(confirmation_, password_)),
               fieldMessage(validateInviteCode(inviteCode_))});
    return noMessages(errors_);
}

void RegisterController::registerPressed() {
    // A press while a submission runs does nothing. An invalid form never raises the flag, so the
    // button can be pressed again at once.
    if (isRegistering_) return;
    spawn(submitRegistration(), QStringLiteral("注册"));
}

void RegisterController::signInPressed(const QVariantMap& routeArguments) {
    if (routeArguments.value(QStringLiteral("fromLogin")).toBool())
        router_.back();
    else
        router_.replace(QStringLiteral("/login"));
}

QCoro::Task<> RegisterController::submitRegistration() {
    if (!validateForm()) co_return;
    setIsRegistering(true);
    // The form, the API and the router are copied here because the controller may be deleted while
    // suspended. After each wait, only calls guarded by self touch it.
    QPointer<RegisterController> self(this);
    const QString email = email_;
    const QString password = password_;
    const QString inviteCode = inviteCode_;
    const AccountApi api = accountApi;
    Router& router = router_; // a service of the start-up: it outlives the page and this controller
    // With kMaxRegistrations at 3, stored counts 0, 1 and 2 go on. A stored 3 waits kRefusalDelay
    // (2 s) and refuses without sending a request.
    const qint64 count = prefInt(pref::REG_COUNT).value_or(0);
    if (count >= kMaxRegistrations) {
        co_await Clock::sleepFor(kRefusalDelay);
        showError(translate(QStringLiteral("register_too_many_times")));
        if (self) self->setIsRegistering(false);
        co_return;
    }
    try {
        co_await api.registerAccount(Json{{"email", email.toStdString()},
                                          {"password", password.toStdString()},
                                          {"invite_code", inviteCode.toStdString()}});
    } catch (const std::exception& e) {
        // A thrown failure becomes text through accountFailureText and clears the busy flag, and
        // the stored count stays as it was.
        showError(
            accountFailureText(e, QStringLiteral("注册"), QStringLiteral("register_failed_unknown_error")));
        if (self) self->setIsRegistering(false);
        co_return;
    }
    showSuccess(translate(QStringLiteral("snack_register_success")));
    if (self) self->setIsRegistering(false);
    // Counted first, so that a failed write of the pair below never hands out a fourth account.
    spawn(setPreference(pref::REG_COUNT, count + 1), QStringLiteral("REG_COUNT"));
    // Both writes run unawaited, so the sign-in page may appear before they finish.
    spawn(rememberSignIn(email, password), QStringLiteral("记住注册账号"));
    // Left meanwhile (the route took the controller with it): another page is on top by now.
    if (self) showSignIn(router, email, password);
}

void RegisterController::showSignIn(Router& router, const QString& email, const QString& password) {
    // Opened from a sign-in page: that page is filled and shown again. A second sign-in page on
    // top of it would share its registered controller, and leaving the top one would take the
    // controller from under the page below.
    const auto& entries = router.entries();
    auto* login = registry().find<LoginController>();
    // Entries ending in "/login", "/register" have "/login" second from the top, so that page's
    // form is filled and the router goes back. Otherwise "/login" replaces this page with the
    // credentials as route arguments.
    if (login && entries.size() >= 2 && entries[entries.size() - 2].name == QLatin1String("/login")) {
        login->setEmail(email);
        login->setPassword(password);
        router.back();
        return;
    }
    router.replace(QStringLiteral("/login"), QVariantMap{{QStringLiteral("userEmail"), email},
                                                         {QStringLiteral("userPassword"), password}});
}

} // namespace kivo
