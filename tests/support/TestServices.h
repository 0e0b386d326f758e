#pragma once

#include "data/InstallSettings.h"
#include "shell/AppServices.h"

class QQmlEngine;

namespace kivo::test {

// The app's services for a whole test run, as the start-up creates them: startServices() in
// initTestCase, stopServices() in cleanupTestCase.
void startServices(const InstallSettings& settings = {}, UpgradeHooks* upgradeHooks = nullptr);
void stopServices();
AppServices& services();

// An engine that imports the app's module and whose singletons are the run's services.
void prepareTestEngine(QQmlEngine& engine);

} // namespace kivo::test
