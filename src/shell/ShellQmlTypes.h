#pragma once

// The C++ types the app's QML module shows, registered here with QML_FOREIGN: the layers stay plain
// libraries that know nothing of QML, and each QML name is the C++ class's own. A singleton's
// create() hands QML the app's one instance; QML never builds one of its own.

#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "shell/AppInfo.h"
#include "shell/Startup.h"
#include "shell/AppNotifier.h"
#include "shell/Translations.h"
#include "shell/kit/Messages.h"
#include "shell/kit/OpenUrl.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

// The object QML gets, owned by C++ whatever QML does with it.
template <class T> T* forQml(T* object) {
    if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

template <class T> T* registered() {
    return forQml(registry().find<T>());
}

struct AppControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppController)
    QML_NAMED_ELEMENT(AppController)
    QML_SINGLETON
public:
    static AppController* create(QQmlEngine*, QJSEngine*) { return registered<AppController>(); }
};

struct UserControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::UserController)
    QML_NAMED_ELEMENT(UserController)
    QML_SINGLETON
public:
    static UserController* create(QQmlEngine*, QJSEngine*) { return registered<UserController>(); }
};

struct SubscribeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SubscribeController)
    QML_NAMED_ELEMENT(SubscribeController)
    QML_SINGLETON
public:
    static SubscribeController* create(QQmlEngine*, QJSEngine*) { return registered<SubscribeController>(); }
};

struct ServerControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ServerController)
    QML_NAMED_ELEMENT(ServerController)
    QML_SINGLETON
public:
    static ServerController* create(QQmlEngine*, QJSEngine*) { return registered<ServerController>(); }
};

struct PlanControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlanController)
    QML_NAMED_ELEMENT(PlanController)
    QML_SINGLETON
public:
    static PlanController* create(QQmlEngine*, QJSEngine*) { return registered<PlanController>(); }
};

struct NoticeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticeController)
    QML_NAMED_ELEMENT(NoticeController)
    QML_SINGLETON
public:
    static NoticeController* create(QQmlEngine*, QJSEngine*) { return registered<NoticeController>(); }
};

struct OrderControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::OrderController)
    QML_NAMED_ELEMENT(OrderController)
    QML_SINGLETON
public:
    static OrderController* create(QQmlEngine*, QJSEngine*) { return registered<OrderController>(); }
};

struct AppInfoForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppInfo)
    QML_NAMED_ELEMENT(AppInfo)
    QML_SINGLETON
public:
    static AppInfo* create(QQmlEngine*, QJSEngine*) { return forQml(&AppInfo::instance()); }
};

struct AppLifecycleForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppLifecycle)
    QML_NAMED_ELEMENT(AppLifecycle)
    QML_SINGLETON
public:
    static AppLifecycle* create(QQmlEngine*, QJSEngine*) { return forQml(&AppLifecycle::instance()); }
};

struct AppNotifierForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppNotifier)
    QML_NAMED_ELEMENT(AppNotifier)
    QML_SINGLETON
public:
    static AppNotifier* create(QQmlEngine*, QJSEngine*) { return forQml(&AppNotifier::instance()); }
};

struct TranslationsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Translations)
    QML_NAMED_ELEMENT(Translations)
    QML_SINGLETON
public:
    static Translations* create(QQmlEngine*, QJSEngine*) { return forQml(&Translations::instance()); }
};

struct MessagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Messages)
    QML_NAMED_ELEMENT(Messages)
    QML_SINGLETON
public:
    static Messages* create(QQmlEngine*, QJSEngine*) { return forQml(&Messages::instance()); }
};

struct OpenUrlForeign {
    Q_GADGET
    QML_FOREIGN(kivo::OpenUrl)
    QML_NAMED_ELEMENT(OpenUrl)
    QML_SINGLETON
public:
    static OpenUrl* create(QQmlEngine*, QJSEngine*) { return forQml(&OpenUrl::instance()); }
};

} // namespace kivo::qml
