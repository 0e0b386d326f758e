#pragma once

#include "shell/AppTheme.h"

#include <QObject>

namespace kivo {

// The app-wide change notifier above the root: told after every theme change and language load.
// QML reads `revision` where a binding must re-run on either (AppNotifier.revision). One of the
// app's services (AppServices); it applies the theme changes to `theme`.
class AppNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    explicit AppNotifier(AppTheme& theme, QObject* parent = nullptr);

    int revision() const { return revision_; }
    void notify();

    // applyThemeType, notify, then saveThemeMode started and not awaited.
    Q_INVOKABLE void setThemeType(kivo::ThemeTypeNs::Value type);
    // Reads theme_mode ("dark" is dark, anything else light), applies it and notifies; saves nothing.
    // The store is open by then, so this completes before the first frame.
    Q_INVOKABLE void loadThemeMode();
    // platformBrightnessFollowed (the start-up sets AppController.darkTheme from it), then
    // setThemeType.
    Q_INVOKABLE void followPlatformBrightness(bool dark);
    // The start-up keeps the window hidden: no first frame comes, so what waits for one starts now.
    void tellWindowKeptHidden() { emit windowKeptHidden(); }

signals:
    void changed();
    void windowKeptHidden();
    void platformBrightnessFollowed(bool dark);

private:
    AppTheme& theme_;
    int revision_ = 0;
};

} // namespace kivo
