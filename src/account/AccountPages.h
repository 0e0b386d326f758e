#pragma once

#include "shell/PageControllers.h"

namespace kivo {

class AppController;
class ControllerRegistry;
class ForgotPasswordController;
class LoginController;
class RegisterController;
class Router;
class UserController;

// The account routes' part of the page factory ("/login", "/register", "/forgotpassword"), bound to
// the route on top as each page opens. Each form is made here through its
// constructor, over the app-wide user controller (its client) and app controller (the code's
// countdown), and held under its class name in `pages` while its page is shown: the route removes
// it there, and the next page gets a new one. The registration and the password reset get the
// sign-in form they were opened over, which they fill with the new pair.
class AccountPages : public PageControllers {
    Q_OBJECT
public:
    struct Parts {
        Router* router = nullptr;
        UserController* user = nullptr;
        AppController* app = nullptr;
        ControllerRegistry* pages = nullptr;
        // The app-wide controllers as the start-up registered them, and the names QML has.
        static Parts registered(Router* router);
    };

    explicit AccountPages(Parts parts, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(parts) {}

    QObject* forRoute(const QString& route) override;
    QObject* forTab(int, QObject*) override { return nullptr; }

    // The page's form: the one held, else a new one held now; none without a router.
    LoginController* loginForm() const;
    RegisterController* registerForm() const;
    ForgotPasswordController* forgotPasswordForm() const;

private:
    Parts parts_;
};

} // namespace kivo
