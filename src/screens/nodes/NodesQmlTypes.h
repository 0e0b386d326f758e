#pragma once

// The nodes tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/nodes/NodesPageController.h"
#include "screens/nodes/NodesViewModels.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct NodesPageControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NodesPageController)
    QML_NAMED_ELEMENT(NodesPageController)
    QML_UNCREATABLE("the nodes tab gets it from PageControllers")
};

struct GroupPanelModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::GroupPanelModel)
    QML_NAMED_ELEMENT(GroupPanelModel)
};

struct NodeRowModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NodeRowModel)
    QML_NAMED_ELEMENT(NodeRowModel)
};

} // namespace kivo::qml
