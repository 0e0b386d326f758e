/*
 * Exposes the three account form controllers to QML under their own names as foreign types QML can
 * use but not create; each uncreatable message names where the page gets its controller instead.
 * The gadget structs carry only the registration macros that QML type registration reads.
 */
#pragma once

// The account area's C++ types in the app's QML module (see ShellQmlTypes.h).

#include "account/AccountPages.h"
#include "account/ForgotPasswordController.h"
#include "account/LoginController.h"
#include "account/RegisterController.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct LoginControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LoginController)
    QML_NAMED_ELEMENT(LoginController)
    QML_UNCREATABLE("The sign-in page gets its controller from PageControllers.")
};

struct RegisterControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::RegisterController)
    QML_NAMED_ELEMENT(RegisterController)
    QML_UNCREATABLE("The registration page gets its controller from PageControllers.")
};

struct ForgotPasswordControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ForgotPasswordController)
    QML_NAMED_ELEMENT(ForgotPasswordController)
    QML_UNCREATABLE("The password-reset page gets its controller from PageControllers.")
};

} // namespace kivo::qml
