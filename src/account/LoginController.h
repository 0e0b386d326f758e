#pragma once

#include "account/LoginService.h"
#include "data/Controller.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace kivo {

class Router;

// The sign-in page's form: the two fields with their messages, the password's visibility and the
// busy flag. The page registers it while it is shown (LoginController::forPage) and the route
// removes it; a sign-in in flight checks that it still exists after every wait.
class LoginController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
public:
    static constexpr std::chrono::milliseconds kLeaveDelay{1000};

    // A sign-in replaces the routes of `router`.
    LoginController(LoginService service, Router& router, QObject* parent = nullptr)
        : Controller(parent)
        , loginService(std::move(service))
        , router_(router) {}

    // The registered controller, else a new one registered now, signing in through the app-wide
    // user controller.
    static LoginController* forPage(Router& router);

    QString email() const { return email_; }
    void setEmail(const QString& v);
    QString password() const { return password_; }
    void setPassword(const QString& v);
    QString emailError() const { return emailError_; }
    QString passwordError() const { return passwordError_; }
    bool showPassword() const { return showPassword_; }
    void setShowPassword(bool v);
    bool isSigningIn() const { return isSigningIn_; }

    // Fresh empty fields.
    void onStart() override;

    // After the page's first frame: the route's `userEmail` and `userPassword` when both are given,
    // else the remembered pair when both are stored; otherwise the fields stay empty.
    Q_INVOKABLE void prefillLoginForm(const QVariant& routeArguments);
    // Validates both fields, shows their messages; true when both are valid.
    Q_INVOKABLE bool validateForm();
    // The button and the password field's Enter: starts a sign-in unless one runs. The flag is set
    // before this returns, so a second press in the same turn starts nothing.
    Q_INVOKABLE void signInPressed();

    // Validates, signs in and loads the user, shows "login_success", waits 1 s, remembers the
    // address and password (best-effort) and replaces every route with "/fullapp". A failure shows
    // the backend's status-500 `message`, else "login_failed_unknown_error".
    QCoro::Task<> submitLogin();

    LoginService loginService;

signals:
    void emailChanged();
    void passwordChanged();
    void errorsChanged();
    void showPasswordChanged();
    void isSigningInChanged();

private:
    void setIsSigningIn(bool v);
    void setErrors(const QString& email, const QString& password);

    Router& router_;
    QString email_;
    QString password_;
    QString emailError_;
    QString passwordError_;
    bool showPassword_ = false;
    bool isSigningIn_ = false;
};

// Remembers the address and the password (protected) for the next pre-fill. Best-effort: a failure
// is logged, never thrown, and leaves no password behind in plain form.
QCoro::Task<> rememberSignIn(QString email, QString password);

} // namespace kivo
