#pragma once

#include "shell/AppInfo.h"
#include "shell/AppLifecycle.h"
#include "shell/AppNotifier.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/ErrorReporter.h"
#include "shell/Router.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "shell/UpgradeController.h"
#include "shell/kit/Messages.h"
#include "shell/kit/OpenUrl.h"

namespace kivo {

struct InstallSettings;

// The shell's app-wide services. The start-up, the program's composition root, creates the one set
// and hands its members to who needs them; QML gets them through its engine (QmlEngine.h); a test
// creates a set of its own. While a set lives, the lower layers' showMessage, translate and
// reportError reach its members.
class AppServices {
public:
    // The upgrade's hooks are the composition root's (a test host gives its own, or none).
    explicit AppServices(const InstallSettings& settings, UpgradeHooks* upgradeHooks = nullptr);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppInfo appInfo;
    AppTheme theme;
    AppTypography typography{theme};
    AppNotifier notifier{theme};
    Router router;
    Translations translations;
    Messages messages;
    OpenUrl openUrl;
    ErrorReporter errorReporter;
    AppLifecycle lifecycle;
    UpgradeController upgrade;
    SplashDialogs splashDialogs;
};

} // namespace kivo
