/*
 * Each struct is a Q_GADGET whose QML_FOREIGN points at the real class, so the QML registration
 * lives here and not in the class. For the singletons, create() looks up the object by class name
 * through exposedToQml. That call also sets C++ ownership, so QML's garbage collector never
 * deletes the object. A class never exposed to the engine yields null and an error log line.
 * Controller is anonymous, and SplashController is named but cannot be created.
 */
#pragma once

// The C++ types the app's QML module shows, registered here with QML_FOREIGN: the layers stay plain
// libraries that know nothing of QML, and each QML name is the C++ class's own. A singleton's
// create() hands QML the object the start-up gave the engine (exposeToQml); QML never builds one of
// its own.

#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "shell/AppInfo.h"
#include "shell/AppLifecycle.h"
#include "shell/AppNotifier.h"
#include "shell/QmlEngine.h"
#include "shell/SplashController.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "shell/kit/Messages.h"
#include "shell/kit/OpenUrl.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

// The base of every controller, so QML knows the controllers are QObjects (Connections targets).
struct ControllerForeign {
    // Anonymous means QML knows the type for typing properties and signal arguments, but no QML
    // code can name it or create it.
    Q_GADGET
    QML_FOREIGN(kivo::Controller)
    QML_ANONYMOUS
};

struct AppControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppController)
    QML_NAMED_ELEMENT(AppController)
    QML_SINGLETON
public:
    // QML calls create once per engine, on first use of AppController, so the object must already
    // be exposed when QML that uses it loads. The QJSEngine argument goes unused because the
    // QQmlEngine is the lookup key.
    static AppController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppController>(engine); }
};

struct UserControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::UserController)
    QML_NAMED_ELEMENT(UserController)
    QML_SINGLETON
public:
    static UserController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<UserController>(engine); }
};

struct SubscribeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SubscribeController)
    QML_NAMED_ELEMENT(SubscribeController)
    QML_SINGLETON
public:
    static SubscribeController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<SubscribeController>(engine); }
};

struct ServerControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ServerController)
    QML_NAMED_ELEMENT(ServerController)
    QML_SINGLETON
public:
    static ServerController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<ServerController>(engine); }
};

struct PlanControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlanController)
    QML_NAMED_ELEMENT(PlanController)
    QML_SINGLETON
public:
    static PlanController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<PlanController>(engine); }
};

struct NoticeControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticeController)
    QML_NAMED_ELEMENT(NoticeController)
    QML_SINGLETON
public:
    // The static_cast inside exposedToQml is sound because exposeToQml keys each object by its own
    // metaObject class name, or by a base class it inherits.
    static NoticeController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<NoticeController>(engine); }
};

struct OrderControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::OrderController)
    QML_NAMED_ELEMENT(OrderController)
    QML_SINGLETON
public:
    static OrderController* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<OrderController>(engine); }
};

struct AppInfoForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppInfo)
    QML_NAMED_ELEMENT(AppInfo)
    QML_SINGLETON
public:
    // AppInfo and the service singletons below come from exposeToQml(engine, services), not from
    // the controllers overload.
    static AppInfo* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppInfo>(engine); }
};

struct AppLifecycleForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppLifecycle)
    QML_NAMED_ELEMENT(AppLifecycle)
    QML_SINGLETON
public:
    static AppLifecycle* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppLifecycle>(engine); }
};

struct AppNotifierForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppNotifier)
    QML_NAMED_ELEMENT(AppNotifier)
    QML_SINGLETON
public:
    static AppNotifier* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppNotifier>(engine); }
};

struct TranslationsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Translations)
    QML_NAMED_ELEMENT(Translations)
    QML_SINGLETON
public:
    static Translations* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<Translations>(engine); }
};

struct MessagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Messages)
    QML_NAMED_ELEMENT(Messages)
    QML_SINGLETON
public:
    static Messages* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<Messages>(engine); }
};

struct OpenUrlForeign {
    Q_GADGET
    QML_FOREIGN(kivo::OpenUrl)
    QML_NAMED_ELEMENT(OpenUrl)
    QML_SINGLETON
public:
    static OpenUrl* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<OpenUrl>(engine); }
};

struct SplashControllerForeign {
    // The name is visible so QML can read its properties and signals, but creating one in QML
    // fails with this reason; the page's instance comes from ShellPages::forRoute.
    Q_GADGET
    QML_FOREIGN(kivo::SplashController)
    QML_NAMED_ELEMENT(SplashController)
    QML_UNCREATABLE("The start page gets its controller from PageControllers.")
};

struct SplashDialogsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SplashDialogs)
    QML_NAMED_ELEMENT(SplashDialogs)
    QML_SINGLETON
public:
    static SplashDialogs* create(QQmlEngine* engine, QJSEngine*) {
        return exposedToQml<SplashDialogs>(engine);
    }
};

} // namespace kivo::qml
