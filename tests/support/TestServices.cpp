/*
 * Holds one AppServices in a function-local static for the test run. startServices replaces it and
 * stopServices destroys it; services() dereferences it, so it needs startServices first.
 */
#include "support/TestServices.h"

#include "shell/QmlEngine.h"

#include <memory>

namespace kivo::test {
namespace {
std::unique_ptr<AppServices>& slot() {
    static std::unique_ptr<AppServices> services;
    return services;
}
} // namespace

void startServices(const InstallSettings& settings, UpgradeHooks* upgradeHooks) {
    slot() = std::make_unique<AppServices>(settings, upgradeHooks);
}

void stopServices() {
    slot().reset();
}

AppServices& services() {
    return *slot();
}

void prepareTestEngine(QQmlEngine& engine) {
    // The app's module is set up first, then the run's services are exposed to QML.
    prepareQmlEngine(engine);
    exposeToQml(engine, services());
}

} // namespace kivo::test
