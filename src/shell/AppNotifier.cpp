/*
 * Applies theme changes to the shared theme and bumps a revision counter, so bindings reading
 * revision re-run after each change.
 */
#include "shell/AppNotifier.h"

#include "base/Spawn.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"

#include <QQmlEngine>

namespace kivo {

AppNotifier::AppNotifier(AppTheme& theme, QObject* parent)
    : QObject(parent)
    , theme_(theme) {}

void AppNotifier::notify() {
    ++revision_;
    emit changed();
}

void AppNotifier::setThemeType(ThemeType type) {
    theme_.applyThemeType(type);
    notify();
    // The save is spawned, not awaited: the new theme shows at once, before the preference is
    // written.
    spawn(saveThemeMode(type), QStringLiteral("saveThemeMode"));
}

void AppNotifier::loadThemeMode() {
    theme_.applyThemeType(themeTypeFromText(prefString(pref::theme_mode).value_or(QString())));
    notify();
}

void AppNotifier::followPlatformBrightness(bool dark) {
    emit platformBrightnessFollowed(dark);
    setThemeType(dark ? ThemeType::Dark : ThemeType::Light);
}

} // namespace kivo
