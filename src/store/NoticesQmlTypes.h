#pragma once

// The notices' C++ types in the app's QML module (see ShellQmlTypes.h).

#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/Translations.h"
#include "store/NoticePopup.h"
#include "store/NoticesPageController.h"
#include "store/NoticesSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct NoticesPageControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticesPageController)
    QML_NAMED_ELEMENT(NoticesPageController)
    QML_UNCREATABLE("The notification page gets its controller from NoticesPages.")
};

struct NoticesPagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticesPages)
    QML_NAMED_ELEMENT(NoticesPages)
    QML_SINGLETON
public:
    static NoticesPages* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<NoticesPages>(engine)) return given;
        return new NoticesPages(std::nullopt, engine); // a host with no composition root
    }
};

// The window's popup state: the composition root's, which the home page's resume checks; a host
// without the root gets one of its own over the engine's objects.
struct NoticePopupForeign {
    Q_GADGET
    QML_FOREIGN(kivo::NoticePopup)
    QML_NAMED_ELEMENT(NoticePopup)
    QML_SINGLETON
public:
    static NoticePopup* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<NoticePopup>(engine)) return given;
        return new NoticePopup({exposedToQml<NoticeController>(engine), exposedToQml<AppController>(engine),
                                exposedToQml<Router>(engine), exposedToQml<Translations>(engine)});
    }
};

} // namespace kivo::qml
