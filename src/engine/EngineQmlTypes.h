#pragma once

// The engine's types that QML creates: the node lists of the home card and the nodes tab, each
// given ServerController and AppController by the page.

#include "engine/NodeModels.h"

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

} // namespace kivo::qml
