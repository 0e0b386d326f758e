#pragma once

// The engine's types that QML creates: the node lists of the home card and the nodes tab, each
// given ServerController and AppController by the page; and the optimizer's progress, which the
// nodes tab's panels read.

#include "engine/NodeModels.h"
#include "engine/OptimizationProgress.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct NodeGroupModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NodeGroupModel)
    QML_NAMED_ELEMENT(NodeGroupModel)
};

struct GroupNodeModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::GroupNodeModel)
    QML_NAMED_ELEMENT(GroupNodeModel)
};

struct OptimizationProgressForeign {
    Q_GADGET
    QML_FOREIGN(kivo::OptimizationProgress)
    QML_NAMED_ELEMENT(OptimizationProgress)
    QML_UNCREATABLE("the node optimizer owns it")
};

} // namespace kivo::qml
