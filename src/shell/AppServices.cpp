#include "shell/AppServices.h"

#include "base/ShellServices.h"
#include "data/InstallSettings.h"

namespace kivo {

AppServices::AppServices(const InstallSettings& settings)
    : translations(settings.secrets.addressListKey, &notifier, &theme)
    , errorReporter(appInfo)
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
