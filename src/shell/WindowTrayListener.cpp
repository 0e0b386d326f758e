/*
 * Ties a page to the tray icon's item clicks and to the application's focus and state changes;
 * start and stop pair up through the registered flag, and the destructor calls stop.
 */
#include "shell/WindowTrayListener.h"

#include "shell/TrayMenu.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace kivo {

WindowTrayListener::WindowTrayListener(QObject* parent)
    : QObject(parent) {}

WindowTrayListener::~WindowTrayListener() {
    stop();
}

void WindowTrayListener::start() {
    // Clears any earlier registration first, so a second start never adds a second tray listener
    // or duplicate connections.
    stop();
    if (TrayMenu* tray = trayMenu()) {
        // The guarded pointer drops clicks once the tray is gone, and clicks are ignored while
        // handlesBasicItems is false.
        QPointer<TrayMenu> t(tray);
        tray->icon().addListener(this, [this, t](TrayItem& item) {
            if (t && handlesBasicItems_) t->onTrayBasicItemClicked(item);
        });
    }
    focus_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The app's own window; a popup menu of the tray is no focus of the page.
        if (qobject_cast<QQuickWindow*>(window)) emit windowFocused();
    });
    state_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState state) { emit appStateChanged(int(state)); });
    registered_ = true;
    emit registeredChanged();
}

void WindowTrayListener::stop() {
    // Returns early when not registered, so the destructor after an explicit stop emits nothing.
    if (!registered_) return;
    if (TrayMenu* tray = trayMenu()) tray->icon().removeListener(this);
    disconnect(focus_);
    disconnect(state_);
    registered_ = false;
    emit registeredChanged();
}

} // namespace kivo
