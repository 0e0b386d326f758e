#pragma once

// The home tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/home/HomeCardViews.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeController.h"
#include "shell/QmlEngine.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

// The app-wide flags, which QML reads through HomeController.flags.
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
    static HomeStart* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<HomeStart>(engine)) return given;
        // A test host with no composition root: flags and a connection of its own, over an idle
        // node service and optimizer.
        auto* flags = new HomeFlags(0, engine);
        auto* nodes = new NodeService({}, engine);
        auto* optimizer = new NodeOptimizer({}, {}, engine);
        auto* connection = new Connection({flags, nullptr, nullptr, nullptr, nullptr, nullptr}, *nodes, *optimizer,
                                          noConnectionPages(), engine);
        return new HomeStart({}, {}, *flags, *connection, engine);
    }
};

struct HomeCardViewsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeCardViews)
    QML_NAMED_ELEMENT(HomeCardViews)
    QML_UNCREATABLE("HomeCards.build makes them over the page's inputs")
};

struct HomeCardsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeCards)
    QML_NAMED_ELEMENT(HomeCards)
    QML_SINGLETON
public:
    static HomeCards* create(QQmlEngine* engine, QJSEngine*) { return new HomeCards(engine); }
};

// The cards' states, read as values.
struct ConnectCardStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ConnectCardState)
    QML_VALUE_TYPE(connectCardState)
};

struct SubscriptionCardStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SubscriptionCardState)
    QML_VALUE_TYPE(subscriptionCardState)
};

struct NodeCardStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NodeCardState)
    QML_VALUE_TYPE(nodeCardState)
};

struct NoticeCardStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticeCardState)
    QML_VALUE_TYPE(noticeCardState)
};

struct PromotionStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PromotionState)
    QML_VALUE_TYPE(promotionState)
};

struct ModePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ModePickerModel)
    QML_NAMED_ELEMENT(ModePickerModel)
};

} // namespace kivo::qml
