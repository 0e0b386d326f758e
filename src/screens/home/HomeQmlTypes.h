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

// A test host with no composition root: the home's flags, connection and services of its own, for
// as long as its engine lives.
class HomeWithoutRoot : public QObject {
public:
    explicit HomeWithoutRoot(QObject* parent)
        : QObject(parent) {}
    HomeFlags flags;
    NodeService nodes{{}};
    NodeOptimizer optimizer{{}, {}};
    Connection connection{{&flags, nullptr, nullptr, nullptr, nullptr, nullptr}, nodes, optimizer, noConnectionPages()};
    IdleHomeWork work;
    Invitations invitations{{}};
    TrafficResetOrders resetOrders{{}};
    InstallSettings settings;
    OpenUrl openUrl;
    SupportChat supportChat{settings, openUrl, nullptr};
};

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
        // The controllers it makes run their start and go with the engine, before what they hold.
        auto* alone = new HomeWithoutRoot(nullptr);
        auto* start = new HomeStart({alone->work, alone->invitations, alone->resetOrders, alone->supportChat}, {},
                                    alone->flags, alone->connection, engine);
        alone->setParent(engine);
        QObject::connect(start, &HomeStart::began, start, [start](HomeController* home) {
            home->setParent(start);
            home->onStart();
        });
        return start;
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
    QML_UNCREATABLE("the home card views make the connect card's pickers")
};

} // namespace kivo::qml
