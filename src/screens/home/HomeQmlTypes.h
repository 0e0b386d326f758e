/*
 * Registers kivo's home-tab types with QML through foreign gadget wrappers. HomeFlags is reachable
 * only as an anonymous type, while HomeController, HomeCardViews and ModePickerModel are named but
 * QML cannot create them. HomeCards is a singleton, and the card states are value types.
 */
#pragma once

// The home tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/home/HomeCardViews.h"
#include "data/InstallSettings.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeController.h"
#include "shell/QmlEngine.h"
#include "shell/kit/OpenUrl.h"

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
    QML_UNCREATABLE("the home tab gets it from PageControllers")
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
    // QML calls this when the singleton is first used from that engine. HomeCards is built with
    // the engine as its argument.
    static HomeCards* create(QQmlEngine* engine, QJSEngine*) { return new HomeCards(engine); }
};

// The cards' states, read as values.
struct ConnectCardStateForeign {
    // QML_VALUE_TYPE names start lowercase, as QML requires for value types. QML code holds these
    // as values, not as object references.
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
    QML_UNCREATABLE("the home card views make the connect card's pickers")
};

} // namespace kivo::qml
