/*
 * Backs the sign-in page: setters that emit only on a real change, a check that fills both
 * messages at once, a pre-fill from route arguments or the stored pair, and the sign-in coroutine.
 * submitLogin copies the fields, service and router into locals before its first wait, and
 * afterwards reaches the controller only through a checked pointer. rememberSignIn stands apart
 * from the class and is awaited by the password reset too.
 */
#include "account/LoginController.h"

#include "account/AccountValidators.h"
#include "base/Clock.h"
#include "base/Logging.h"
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

// Without a registered UserController the service gets a default AccountApi, and every sign-in
// through it fails.
LoginController* LoginController::forPage(Router& router) {
    if (auto* existing = registry().find<LoginController>()) return existing;
    return registry().put(new LoginController(LoginService(registry().find<UserController>()), router));
}

void LoginController::setEmail(const QString& v) {
    if (email_ == v) return;
    email_ = v;
    emit emailChanged();
}

void LoginController::setPassword(const QString& v) {
    if (password_ == v) return;
    password_ = v;
    emit passwordChanged();
}

void LoginController::setShowPassword(bool v) {
    if (showPassword_ == v) return;
    showPassword_ = v;
    emit showPasswordChanged();
}

void LoginController::setIsSigningIn(bool v) {
    if (isSigningIn_ == v) return;
    isSigningIn_ = v;
    emit isSigningInChanged();
}

// Both messages change together under one errorsChanged, and an identical pair emits nothing.
void LoginController::setErrors(const QString& email, const QString& password) {
    if (emailError_ == email && passwordError_ == password) return;
    emailError_ = email;
    passwordError_ = password;
    emit errorsChanged();
}

void LoginController::onStart() {
    setEmail(QString());
    setPassword(QString());
    setErrors(QString(), QString());
}

// Both keys are needed: a route giving only userEmail falls through to the stored pair, and an
// argument that is not a map reads as an empty map.
void LoginController::prefillLoginForm(const QVariant& routeArguments) {
    const QVariantMap arguments = routeArguments.toMap();
    if (arguments.contains(QStringLiteral("userEmail")) &&
        arguments.contains(QStringLiteral("userPassword"))) {
        setEmail(arguments.value(QStringLiteral("userEmail")).toString());
        setPassword(arguments.value(QStringLiteral("userPassword")).toString());
        return;
    }
    // The store is open from the start-up on; a password that cannot be taken out of its protected
    // form reads as absent.
    const auto email = prefString(pref::USER_EMAIL);
    const auto password = prefString(pref::USER_PASSWORD);
    if (!email || !password) return;
    setEmail(*email);
    setPassword(*password);
}

bool LoginController::validateForm() {
    const QString emailProblem = validateEmail(email_).value_or(QString());
    const QString passwordProblem = validatePassword(password_).value_or(QString());
    setErrors(emailProblem, passwordProblem);
    return emailProblem.isEmpty() && passwordProblem.isEmpty();
}

// QCoro tasks start eagerly, so submitLogin's validation and setIsSigningIn(true) run before spawn
// returns, which is what lets this check stop a second press.
void LoginController::signInPressed() {
    if (isSigningIn_) return;
    spawn(submitLogin(), QStringLiteral("登录"));
}

QCoro::Task<> LoginController::submitLogin() {
    if (!validateForm()) co_return;
    setIsSigningIn(true);
    QPointer<LoginController> self(this);
    const QString email = email_;
    const QString password = password_;
    LoginService service = loginService;
    Router& router = router_; // a service of the start-up: it outlives the page and this controller
    try {
        co_await service.loginAndLoadUser(email, password);
        showSuccess(translate(QStringLiteral("login_success")));
        // Remembering the pair and leaving wait kLeaveDelay, 1000 ms, after the success message;
        // rememberSignIn catches its own std::exception failures, so a storage problem does not
        // turn a good sign-in into an error.
        co_await Clock::sleepFor(kLeaveDelay);
        co_await rememberSignIn(email, password);
        router.replaceAll(QStringLiteral("/fullapp"));
    } catch (const ApiError& e) {
        logError(QStringLiteral("登录失败: ") + e.message(), lcAccount());
        showError(e.messageOr(QStringLiteral("login_failed_unknown_error")));
    } catch (const std::exception& e) {
        // A UserLoadError, not being an ApiError, lands here and shows the generic text.
        logError(QStringLiteral("登录失败: ") + QString::fromUtf8(e.what()), lcAccount());
        showError(translate(QStringLiteral("login_failed_unknown_error")));
    }
    // Reached after success too; the route change may have taken the controller with it, hence the
    // pointer check.
    if (self) self->setIsSigningIn(false);
}

// The parameters are values, so the coroutine frame owns its copies across the waits; a failed
// e-mail write is only logged and the password is still tried.
QCoro::Task<> rememberSignIn(QString email, QString password) {
    try {
        if (!co_await setStringPreference(pref::USER_EMAIL, email))
            logError(QStringLiteral("记住邮箱失败"), lcAccount());
        if (!co_await setStringPreference(pref::USER_PASSWORD, password)) {
            // A password that could not be protected must not wait in the store for the next write.
            logError(QStringLiteral("记住密码失败"), lcAccount());
            co_await removePreference(pref::USER_PASSWORD);
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("记住登录信息失败: ") + QString::fromUtf8(e.what()), lcAccount());
    }
}

} // namespace kivo
