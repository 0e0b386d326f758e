#include "shell/AppNotifier.h"

#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"

#include <QQmlEngine>

namespace kivo {

AppNotifier& AppNotifier::instance() {
    static AppNotifier* n = new AppNotifier;
    return *n;
}

void AppNotifier::notify() {
    ++revision_;
    emit changed();
}

void AppNotifier::setThemeType(ThemeType type) {
    applyThemeType(type);
    notify();
    spawn(saveThemeMode(type), QStringLiteral("saveThemeMode"));
}

void AppNotifier::loadThemeMode() {
    applyThemeType(themeTypeFromText(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString())));
    notify();
}

void AppNotifier::followPlatformBrightness(bool dark) {
    if (auto* app = registry().find<AppController>()) app->setDarkTheme(dark);
    setThemeType(dark ? ThemeType::Dark : ThemeType::Light);
}

} // namespace kivo
