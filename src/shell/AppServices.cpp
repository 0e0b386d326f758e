/*
 * Builds the app-wide services and, for the set's lifetime, installs its messages, translations
 * and error reporter as the sinks the lower layers reach.
 */
#include "shell/AppServices.h"

#include "base/ShellServices.h"
#include "data/InstallSettings.h"

namespace kivo {

// Members initialize in declaration order, so each member passed here is already built.
AppServices::AppServices(const InstallSettings& settings, UpgradeHooks* upgradeHooks)
    : translations(settings.secrets.addressListKey, &notifier, &theme)
    , errorReporter(appInfo)
    , upgrade(translations, openUrl, lifecycle, upgradeHooks)
    , splashDialogs(lifecycle, settings.officialSite) {
    installMessageSink(&messages);
    installTranslator(&translations);
    installErrorSink(&errorReporter);
}

AppServices::~AppServices() {
    uninstallMessageSink(&messages);
    uninstallTranslator(&translations);
    uninstallErrorSink(&errorReporter);
}

} // namespace kivo
