#pragma once

// The account area's C++ types in the app's QML module (see ShellQmlTypes.h).

#include "account/LoginController.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct LoginControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LoginController)
    QML_NAMED_ELEMENT(LoginController)
    QML_UNCREATABLE("The sign-in page gets its controller from AccountPages.")
};

struct AccountPagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AccountPages)
    QML_NAMED_ELEMENT(AccountPages)
    QML_SINGLETON
public:
    static AccountPages* create(QQmlEngine* engine, QJSEngine*) {
        return new AccountPages(exposedToQml<Router>(engine));
    }
};

} // namespace kivo::qml
