#pragma once

#include "data/BackendApi.h"
#include "data/Controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <array>
#include <chrono>

namespace kivo {

class LoginController;
class Router;

// The registration page's form: four fields with their messages, the passwords' visibility and the
// busy flag. AccountPages makes it for the page and holds it while the page is shown; the route
// removes it, and a registration in flight checks that it still exists after every wait.
class RegisterController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY errorsChanged)
    Q_PROPERTY(QString inviteCodeError READ inviteCodeError NOTIFY errorsChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY isRegisteringChanged)
public:
    // Successful registrations one preference store allows; REG_COUNT survives sign-outs.
    static constexpr int kMaxRegistrations = 3;
    // How long the refusal of one more registration keeps the button busy.
    static constexpr std::chrono::milliseconds kRefusalDelay{2000};

    // A registration replaces the page through `router`; `signIn` is the form of the sign-in page
    // the registration was opened over (none: opened from elsewhere), filled with the new account.
    RegisterController(AccountApi api, Router& router, LoginController* signIn = nullptr,
                       QObject* parent = nullptr);

    // The page's form as AccountPages gives it over the registered app-wide controllers: the one
    // held, else a new one held now.
    static RegisterController* forPage(Router& router);

    QString email() const { return email_; }
    void setEmail(const QString& v);
    QString password() const { return password_; }
    void setPassword(const QString& v);
    QString confirmation() const { return confirmation_; }
    void setConfirmation(const QString& v);
    QString inviteCode() const { return inviteCode_; }
    void setInviteCode(const QString& v);
    QString emailError() const { return errors_[0]; }
    QString passwordError() const { return errors_[1]; }
    QString confirmationError() const { return errors_[2]; }
    QString inviteCodeError() const { return errors_[3]; }
    bool showPassword() const { return showPassword_; }
    void setShowPassword(bool v);
    bool isRegistering() const { return isRegistering_; }

    // Fresh empty fields.
    void onStart() override;

    // Validates the four fields and shows their messages; true when all are valid.
    Q_INVOKABLE bool validateForm();
    // The button: starts a registration unless one runs. The flag is set before this returns.
    Q_INVOKABLE void registerPressed();
    // "sign_in": back to the sign-in page the registration was opened from (`fromLogin`), else the
    // sign-in page in place of this one.
    Q_INVOKABLE void signInPressed(const QVariantMap& routeArguments);

    // Validates; with REG_COUNT at 3 or more waits 2 s and refuses without a request; otherwise
    // registers, shows "snack_register_success", remembers the address and the password, counts the
    // registration and shows the sign-in page filled with the new account: the one below when the
    // page was opened from it, else "/login" in place of this page. A refusal
    // shows the backend's status-500 `message`, else "register_failed_unknown_error".
    QCoro::Task<> submitRegistration();

    AccountApi accountApi;

signals:
    void emailChanged();
    void passwordChanged();
    void confirmationChanged();
    void inviteCodeChanged();
    void errorsChanged();
    void showPasswordChanged();
    void isRegisteringChanged();

private:
    void setIsRegistering(bool v);
    void setErrors(const std::array<QString, 4>& found);
    static void showSignIn(Router& router, LoginController* signIn, const QString& email,
                           const QString& password);

    Router& router_;
    QPointer<LoginController> signIn_;
    QString email_;
    QString password_;
    QString confirmation_;
    QString inviteCode_;
    std::array<QString, 4> errors_;
    bool showPassword_ = false;
    bool isRegistering_ = false;
};

} // namespace kivo
