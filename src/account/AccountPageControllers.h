#pragma once

// The account area's part of the page factory: the sign-in, registration and password-reset
// routes, and the profile tab.

#include "shell/PageControllers.h"

namespace kivo {

class Router;

class AccountPageControllers : public PageControllers {
public:
    explicit AccountPageControllers(Router& router, QObject* parent = nullptr)
        : PageControllers(parent)
        , router_(router) {}

    // "/login", "/register", "/forgotpassword": the registered form controller, else one made now,
    // bound to the route on top (the password-reset page above the sign-in finds the sign-in's).
    QObject* forRoute(const QString& route) override;
    // The profile tab: the registered controller (the composition root's lazy entry makes it).
    QObject* forTab(int tab, QObject* host) override;

private:
    Router& router_;
};

} // namespace kivo
