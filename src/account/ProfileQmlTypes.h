#pragma once

// The profile tab's and the invitations' C++ types in the app's QML module (see ShellQmlTypes.h).

#include "account/ProfilePageController.h"
#include "data/ControllerRegistry.h"
#include "shell/Invitations.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/Translations.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct ProfilePageControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ProfilePageController)
    QML_NAMED_ELEMENT(ProfilePageController)
    QML_UNCREATABLE("The profile tab gets its controller from PageControllers.")
};

// The window's invite dialog and share sheet: the composition root's, which the home controller
// holds too; a test host without the root gets one of its own.
struct InvitationsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Invitations)
    QML_NAMED_ELEMENT(Invitations)
    QML_SINGLETON
public:
    static Invitations* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<Invitations>(engine)) return given;
        return new Invitations({exposedToQml<UserController>(engine), exposedToQml<Router>(engine),
                                exposedToQml<Translations>(engine), givenToQml<HomeFlags>(engine)});
    }
};

} // namespace kivo::qml
