/*
 * Builds the light and dark base themes once each and derives the app theme by reseeding a base
 * theme's colour scheme. AppTheme holds the current type, pair, base and app theme, all replaced
 * together by applyThemeType; theme_mode text is read by themeTypeFromText and written by
 * saveThemeMode.
 */
#include "shell/AppTheme.h"

#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"

#include <QQmlEngine>

namespace kivo {
namespace {
// Alpha runs 0..255, so white(100) is white at about 39 % opacity.
QColor white(int alpha = 255) {
    return QColor(255, 255, 255, alpha);
}
// QColor::fromRgba reads 0xAARRGGBB, so 0x00000000 is fully transparent and 0xB3FFFFFF is white at
// alpha 179.
QColor argb(quint32 v) {
    return QColor::fromRgba(v);
}

ThemeData makeLightBase() {
    ThemeData t;
    t.dark = false;
    t.colorScheme = ColorScheme::fromSeed(argb(0xFF3C4EC5), false);
    t.colorScheme.background = white();
    t.colorScheme.error = argb(0xFFF0323C);
    t.primaryColor = argb(0xFF3C4EC5);
    t.scaffoldBackgroundColor = argb(0xFFFFFFFF);
    t.canvasColor = argb(0x00000000);
    t.cardColor = argb(0xFFF0F0F0);
    t.dividerColor = argb(0xFFE8E8E8);
    t.indicatorColor = argb(0xFFEEEEEE);
    t.highlightColor = argb(0xFFEEEEEE);
    t.splashColor = white(100);
    t.disabledColor = argb(0x61000000); // the toolkit's black at 38 %
    t.shadowColor = argb(0xFF000000);
    t.appBarBackground = white();
    t.appBarIconColor = argb(0xFF495057);
    t.bottomAppBarColor = argb(0xFFEEEEEE);
    t.fabForeground = argb(0xFFEEEEEE);
    t.fabBackground = argb(0xFF3C4EC5);
    t.fabSplash = white(100);
    t.checkboxFill = argb(0xFF3C4EC5);
    t.checkmarkColor = argb(0xFFEEEEEE);
    t.radioFill = argb(0xFF3C4EC5);
    t.switchThumbActive = argb(0xFF3C4EC5);
    t.switchTrackActive = argb(0xFFABB3EA);
    t.tabIndicatorColor = argb(0xFF3D63FF);
    t.tabLabelColor = argb(0xFF3D63FF);
    t.tabUnselectedLabelColor = argb(0xFF495057);
    t.sliderActiveColor = argb(0xFF3D63FF);
    t.sliderInactiveColor = QColor(0x3D, 0x63, 0xFF, 140);
    t.sliderInactiveTickColor = argb(0xFFFFCDD2);
    t.sliderValueTextColor = argb(0xFFEEEEEE);
    t.inputOutlined = false;
    // These read the scheme after seeding, so they take the seeded primary and outline; they must
    // stay below fromSeed.
    t.inputFocusedBorder = t.colorScheme.primary;
    t.inputBorder = t.colorScheme.outline;
    // Only the light base names fonts; the dark base leaves both families empty, which the header
    // reads as the app font.
    t.titleLargeFamily = QStringLiteral("ABeeZee");
    t.bodyLargeFamily = QStringLiteral("Abel");
    return t;
}

ThemeData makeDarkBase() {
    ThemeData t;
    t.dark = true;
    t.colorScheme = ColorScheme::fromSeed(argb(0xFF069DEF), true);
    t.colorScheme.background = argb(0xFF161616);
    t.colorScheme.error = argb(0xFFFF9800);
    t.primaryColor = argb(0xFF069DEF);
    t.scaffoldBackgroundColor = argb(0xFF161616);
    t.canvasColor = argb(0x00000000);
    t.cardColor = argb(0xFF222327);
    t.dividerColor = argb(0xFF363636);
    t.indicatorColor = white();
    t.highlightColor = white(28);
    t.splashColor = white(56);
    t.disabledColor = argb(0xFFA3A3A3);
    t.shadowColor = argb(0xFF000000);
    t.appBarBackground = argb(0xFF161616);
    t.appBarIconColor = white();
    t.bottomAppBarColor = argb(0xFF464C52);
    t.fabForeground = white();
    t.fabBackground = argb(0xFF069DEF);
    t.fabSplash = white(100);
    // The toolkit's defaults on dark: the scheme's primary for checks and radios.
    t.checkboxFill = t.colorScheme.primary;
    t.checkmarkColor = t.colorScheme.onPrimary;
    t.radioFill = t.colorScheme.primary;
    t.switchThumbActive = argb(0xFF3C4EC5);
    t.switchTrackActive = argb(0xFFABB3EA);
    t.tabIndicatorColor = argb(0xFF069DEF);
    t.tabLabelColor = argb(0xFF069DEF);
    t.tabUnselectedLabelColor = argb(0xFF495057);
    t.sliderActiveColor = argb(0xFF069DEF);
    t.sliderInactiveColor = QColor(0x06, 0x9D, 0xEF, 100);
    t.sliderInactiveTickColor = argb(0xFFFFCDD2);
    t.sliderValueTextColor = white();
    // Dark inputs are outlined and light ones are not; the dark border colours are fixed, not
    // taken from the scheme.
    t.inputOutlined = true;
    t.inputFocusedBorder = argb(0xFF069DEF);
    t.inputBorder = argb(0xB3FFFFFF);
    return t;
}
} // namespace

// This text form does not round-trip: themeTypeFromText("ThemeType.dark") gives Light, as it only
// accepts the bare "dark" that saveThemeMode writes.
QString themeTypeText(ThemeType type) {
    return type == ThemeType::Dark ? QStringLiteral("ThemeType.dark") : QStringLiteral("ThemeType.light");
}

ThemeType themeTypeFromText(const QString& text) {
    // An exact, case-sensitive match: "Dark" or an empty text gives Light.
    return text == QLatin1String("dark") ? ThemeType::Dark : ThemeType::Light;
}

const ThemeData& lightBaseTheme() {
    // A function-local static, built once on first call; the returned reference stays valid until
    // exit.
    static const ThemeData t = makeLightBase();
    return t;
}

const ThemeData& darkBaseTheme() {
    static const ThemeData t = makeDarkBase();
    return t;
}

ThemeColorPair colorPairOf(ThemeType type) {
    // Backgrounds differ by type; the accent is the same in both.
    if (type == ThemeType::Dark) return {argb(0xFF222327), argb(0xFFC5558E)};
    return {argb(0xFFF6F6F6), argb(0xFFC5558E)};
}

const ThemeData& baseThemeOf(ThemeType type) {
    return type == ThemeType::Dark ? darkBaseTheme() : lightBaseTheme();
}

ThemeData appThemeOf(ThemeType type) {
    // A copy of the base whose scheme is then replaced whole, so the base's background and error
    // overrides are absent from the app scheme, while fields copied earlier keep the base seed's
    // colours.
    ThemeData t = baseThemeOf(type);
    const bool dark = type == ThemeType::Dark;
    t.colorScheme = ColorScheme::fromSeed(argb(0xFF3B719F), dark);
    if (dark) t.colorScheme.onBackground = argb(0xFFDAD9CA);
    return t;
}

AppTheme::AppTheme(QObject* parent)
    : QObject(parent) {
    applyThemeType(ThemeType::Light);
}

void AppTheme::applyThemeType(ThemeType type) {
    // All four are replaced and changed is emitted even when the type is unchanged; unlike
    // setTextDirection there is no equality check.
    type_ = type;
    pair_ = colorPairOf(type);
    base_ = baseThemeOf(type);
    theme_ = appThemeOf(type);
    emit changed();
}

void AppTheme::setTextDirection(Qt::LayoutDirection direction) {
    if (direction == direction_) return;
    direction_ = direction;
    emit textDirectionChanged();
}

// Returns whatever setStringPreference reports; the text is "dark" or "light", the form
// themeTypeFromText reads.
QCoro::Task<bool> saveThemeMode(ThemeType type) {
    co_return co_await setStringPreference(
        pref::theme_mode, type == ThemeType::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace kivo
