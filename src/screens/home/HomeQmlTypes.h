#pragma once

// The home tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/home/HomeController.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

// The flags HomeController inherits, so QML sees them on it.
struct HomeFlagsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeFlags)
    QML_ANONYMOUS
};

struct HomeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeController)
    QML_NAMED_ELEMENT(HomeController)
    QML_UNCREATABLE("the home page's start builds it")
};

struct HomeStartForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeStart)
    QML_NAMED_ELEMENT(HomeStart)
    QML_SINGLETON
public:
    static HomeStart* create(QQmlEngine* engine, QJSEngine*) { return new HomeStart(engine); }
};

} // namespace kivo::qml
