#pragma once

// The upgrade offer's controller, for UpgradeDialog.qml (see ShellQmlTypes.h for the style).

#include "shell/QmlEngine.h"
#include "shell/UpgradeController.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct UpgradeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::UpgradeController)
    QML_NAMED_ELEMENT(UpgradeController)
    QML_SINGLETON
public:
    static UpgradeController* create(QQmlEngine* engine, QJSEngine*) {
        return exposedToQml<UpgradeController>(engine);
    }
};

} // namespace kivo::qml
