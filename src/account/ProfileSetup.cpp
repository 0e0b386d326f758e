#include "account/ProfileSetup.h"

#include "data/ControllerRegistry.h"

#include <QQmlEngine>

namespace kivo {

void installProfileArea() {
    registry().lazyPut<ProfilePageController>(
        [] { return new ProfilePageController(ProfilePageController::Targets::fromRegistry()); });
}

QObject* ProfilePages::begin() const {
    auto* controller = registry().find<ProfilePageController>();
    if (!controller)
        controller =
            registry().put(new ProfilePageController(ProfilePageController::Targets::fromRegistry()));
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
