#pragma once

// The tab frame's and the tray's C++ types as QML sees them (QML_FOREIGN).

#include "shell/MainFrameController.h"
#include "shell/WindowTrayListener.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct MainFrameControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MainFrameController)
    QML_NAMED_ELEMENT(MainFrameController)
    QML_UNCREATABLE("the tab frame gets it from PageControllers")
};

struct TabControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::TabController)
    QML_NAMED_ELEMENT(TabController)
    QML_UNCREATABLE("owned by MainFrameController")
};

struct WindowTrayListenerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::WindowTrayListener)
    QML_NAMED_ELEMENT(WindowTrayListener)
};

} // namespace kivo::qml
