#include "account/ProfileSetup.h"

#include "data/ControllerRegistry.h"

#include <QQmlEngine>

namespace kivo {

QObject* ProfilePages::begin() const {
    auto* controller = registry().find<ProfilePageController>();
    // The composition root registers the lazy entry with the tab's wiring; a test host may not.
    if (!controller)
        controller =
            registry().put(new ProfilePageController(ProfilePageController::Targets::fromRegistry()));
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
