#pragma once

// The home tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/home/HomeCardViews.h"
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
        // A test host with no composition root: flags and a connection of its own.
        auto* flags = new HomeFlags(0, engine);
        auto* connection = new Connection({flags, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, engine);
        return new HomeStart({}, {}, *flags, *connection, engine);
    }
};

struct HomeCardViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HomeCardView)
    QML_ANONYMOUS
};

struct ConnectCardViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ConnectCardView)
    QML_NAMED_ELEMENT(ConnectCardView)
};

struct SubscriptionCardViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SubscriptionCardView)
    QML_NAMED_ELEMENT(SubscriptionCardView)
};

struct SelectedNodeViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SelectedNodeView)
    QML_NAMED_ELEMENT(SelectedNodeView)
};

struct NoticeViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticeView)
    QML_NAMED_ELEMENT(NoticeView)
};

struct PromotionViewForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PromotionView)
    QML_NAMED_ELEMENT(PromotionView)
};

struct ModePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ModePickerModel)
    QML_NAMED_ELEMENT(ModePickerModel)
};

} // namespace kivo::qml
