#pragma once

#include "data/BackendApi.h"
#include "data/Controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <array>

namespace kivo {

class AppController;
class LoginController;
class Router;

// The password-reset page's form: the address (a form of its own, checked by the code's send
// button), the mailed code, the new password twice, their messages, the passwords' visibility and
// the two busy flags. The 60 s countdown between two codes is the app-wide AppController's, so it
// goes on while the page is closed. AccountPages makes it for the page and holds it while the page
// is shown; the route removes it.
class ForgotPasswordController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY errorsChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY isSendingCodeChanged)
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY isResettingChanged)
public:
    // The countdown lives in `app` (none: no countdown); a reset goes back through `router` to the
    // sign-in page below, whose form `signIn` gets the new pair (none: nothing to fill).
    ForgotPasswordController(AccountApi api, AppController* app, Router& router,
                             LoginController* signIn = nullptr, QObject* parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString& v);
    QString code() const { return code_; }
    void setCode(const QString& v);
    QString password() const { return password_; }
    void setPassword(const QString& v);
    QString confirmation() const { return confirmation_; }
    void setConfirmation(const QString& v);
    QString emailError() const { return errors_[0]; }
    QString codeError() const { return errors_[1]; }
    QString passwordError() const { return errors_[2]; }
    QString confirmationError() const { return errors_[3]; }
    bool showPassword() const { return showPassword_; }
    void setShowPassword(bool v);
    bool isSendingCode() const { return isSendingCode_; }
    bool isResetting() const { return isResetting_; }

    // Fresh empty fields.
    void onStart() override;

    // The address alone (the send button's check).
    Q_INVOKABLE bool validateEmailForm();
    // The whole form: the address too, so a mistyped one is shown here and not sent to the backend.
    Q_INVOKABLE bool validateForm();
    // The send button: starts sendEmailCode unless a code request runs or the countdown does.
    Q_INVOKABLE void sendCodePressed();
    // The submit button and Enter in the confirmation: starts submitPasswordReset unless one runs.
    Q_INVOKABLE void submitPressed();
    // "register": the registration in place of this page, its "sign_in" returning to the sign-in.
    Q_INVOKABLE void registerPressed();

    // Mails a code to the valid address (signed with the installation's key), shows
    // "verification_code_sent" and starts the countdown. A failure shows the backend's status-500
    // `message`, else "verification_code_send_failed_unknown_error"; no countdown then.
    QCoro::Task<> sendEmailCode();
    // Sets the new password with the code. Only an answer of true is a reset: then
    // "password_reset_success", the address and password remembered, the sign-in page below filled
    // (when there is one) and shown again. A failure shows the backend's status-500 `message`, else
    // "password_reset_failed_unknown_error". Every attempt that passed the checks ends the countdown.
    QCoro::Task<> submitPasswordReset();

    AccountApi accountApi;

signals:
    void emailChanged();
    void codeChanged();
    void passwordChanged();
    void confirmationChanged();
    void errorsChanged();
    void showPasswordChanged();
    void isSendingCodeChanged();
    void isResettingChanged();

private:
    void setIsSendingCode(bool v);
    void setIsResetting(bool v);
    void setErrors(const std::array<QString, 4>& found);

    QPointer<AppController> app_;
    Router& router_;
    QPointer<LoginController> signIn_;
    QString email_;
    QString code_;
    QString password_;
    QString confirmation_;
    std::array<QString, 4> errors_;
    bool showPassword_ = false;
    bool isSendingCode_ = false;
    bool isResetting_ = false;
};

} // namespace kivo
