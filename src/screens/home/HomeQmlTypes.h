#pragma once

// The home tab's C++ types for QML (see shell/ShellQmlTypes.h for the style).

#include "screens/home/HomeCardViews.h"
#include "screens/home/HomeController.h"
#include "shell/QmlEngine.h"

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
    static HomeStart* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<HomeStart>(engine)) return given;
        return new HomeStart({}, {}, nullptr, engine); // a test host with no composition root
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
