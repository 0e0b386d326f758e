#include "account/ProfileSetup.h"

#include "data/ControllerRegistry.h"

#include <QQmlEngine>

namespace kivo {

QObject* ProfilePages::begin() const {
    // The composition root registers the lazy entry with the tab's parts; a host without one gets
    // none.
    auto* controller = registry().find<ProfilePageController>();
    if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace kivo
