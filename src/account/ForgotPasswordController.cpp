#include "account/ForgotPasswordController.h"

#include "account/AccountForms.h"
#include "account/AccountValidators.h"
#include "account/LoginController.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "shell/Router.h"

#include <QQmlEngine>

namespace kivo {

ForgotPasswordController::ForgotPasswordController(AccountApi api, AppController* app, Router& router,
                                                   QObject* parent)
    : Controller(parent)
    , accountApi(std::move(api))
    , app_(app)
    , router_(router) {}

ForgotPasswordController* ForgotPasswordController::forPage(Router& router) {
    if (auto* existing = registry().find<ForgotPasswordController>()) return existing;
    auto* user = registry().find<UserController>();
    return registry().put(new ForgotPasswordController(user ? user->accountApi : AccountApi(),
                                                       registry().find<AppController>(), router));
}

void ForgotPasswordController::setEmail(const QString& v) {
    setIfChanged(this, email_, v, &ForgotPasswordController::emailChanged);
}
void ForgotPasswordController::setCode(const QString& v) {
    setIfChanged(this, code_, v, &ForgotPasswordController::codeChanged);
}
void ForgotPasswordController::setPassword(const QString& v) {
    setIfChanged(this, password_, v, &ForgotPasswordController::passwordChanged);
}
void ForgotPasswordController::setConfirmation(const QString& v) {
    setIfChanged(this, confirmation_, v, &ForgotPasswordController::confirmationChanged);
}
void ForgotPasswordController::setShowPassword(bool v) {
    setIfChanged(this, showPassword_, v, &ForgotPasswordController::showPasswordChanged);
}
void ForgotPasswordController::setIsSendingCode(bool v) {
    setIfChanged(this, isSendingCode_, v, &ForgotPasswordController::isSendingCodeChanged);
}
void ForgotPasswordController::setIsResetting(bool v) {
    setIfChanged(this, isResetting_, v, &ForgotPasswordController::isResettingChanged);
}

void ForgotPasswordController::setErrors(const std::array<QString, 4>& found) {
    if (errors_ == found) return;
    errors_ = found;
    emit errorsChanged();
}

void ForgotPasswordController::onStart() {
    setEmail(QString());
    setCode(QString());
    setPassword(QString());
    setConfirmation(QString());
    setErrors({});
}

bool ForgotPasswordController::validateEmailForm() {
    std::array<QString, 4> found = errors_;
    found[0] = fieldMessage(validateEmail(email_));
    setErrors(found);
    return errors_[0].isEmpty();
}

bool ForgotPasswordController::validateForm() {
    setErrors({fieldMessage(validateEmail(email_)), fieldMessage(validateEmailCode(code_)),
               fieldMessage(validatePassword(password_)),
               fieldMessage(validatePasswordConfirmation(confirmation_, password_))});
    return noMessages(errors_);
}

void ForgotPasswordController::sendCodePressed() {
    // While the countdown runs the button is not shown; a press that slipped through (a key, a
    // test driver) must not start a second countdown either.
    if (isSendingCode_ || (app_ && app_->emailCodeCounting())) return;
    spawn(sendEmailCode(), QStringLiteral("发送验证码"));
}

void ForgotPasswordController::submitPressed() {
    if (isResetting_) return;
    spawn(submitPasswordReset(), QStringLiteral("重置密码"));
}

void ForgotPasswordController::registerPressed() {
    router_.replace(QStringLiteral("/register"), QVariantMap{{QStringLiteral("fromLogin"), true}});
}

QCoro::Task<> ForgotPasswordController::sendEmailCode() {
    if (!validateEmailForm()) co_return;
    setIsSendingCode(true);
    QPointer<ForgotPasswordController> self(this);
    QPointer<AppController> app = app_;
    const AccountApi api = accountApi;
    try {
        // The answer's value is not examined: an answer that is not an error means sent.
        co_await api.sendEmailVerifyCode(email_);
    } catch (const std::exception& e) {
        if (self) self->setIsSendingCode(false);
        showError(accountFailureText(e, QStringLiteral("发送验证码"),
                                     QStringLiteral("verification_code_send_failed_unknown_error")));
        co_return;
    }
    showSuccess(translate(QStringLiteral("verification_code_sent")));
    if (self) self->setIsSendingCode(false);
    if (app) {
        app->startEmailCodeCountdown();
        app->setEmailCodeCounting(true);
    }
}

QCoro::Task<> ForgotPasswordController::submitPasswordReset() {
    if (!validateForm()) co_return;
    setIsResetting(true);
    QPointer<ForgotPasswordController> self(this);
    QPointer<AppController> app = app_;
    const QString email = email_;
    const QString password = password_;
    const QString code = code_;
    const AccountApi api = accountApi;
    Router& router = router_; // a service of the start-up: it outlives the page and this controller
    bool done = false;
    try {
        // Only true means the backend set the password; anything else must not overwrite the
        // remembered one.
        if (!co_await api.resetPassword(email, password, code))
            throw ApiError(ApiErrorKind::invalidAnswer, QStringLiteral("重置密码: data 不是 true"));
        done = true;
    } catch (const std::exception& e) {
        showError(accountFailureText(e, QStringLiteral("重置密码"),
                                     QStringLiteral("password_reset_failed_unknown_error")));
    }
    // Every attempt that passed the checks ends the countdown: a new code can be asked for at once.
    if (app) app->resetEmailCodeCountdown();
    if (self) self->setIsResetting(false);
    if (!done) co_return;
    showSuccess(translate(QStringLiteral("password_reset_success")));
    co_await rememberSignIn(email, password);
    // The sign-in page below gets the new pair; without one there is nothing to fill.
    if (auto* login = registry().find<LoginController>()) {
        login->setEmail(email);
        login->setPassword(password);
    }
    // Left meanwhile (the route took the controller with it): the sign-in page is on top already.
    if (self) router.back();
}

} // namespace kivo
