/*
 * Wires the shell's tray and frame callbacks to the home controller. Every lambda looks up the
 * tray or the controller at the moment it is called, so nothing happens while either is absent.
 */
#include "screens/ShellJoin.h"

#include "screens/home/HomeController.h"
#include "shell/MainFrameController.h"
#include "shell/TrayMenu.h"

namespace kivo {

void joinShellToHome(HomeHooks& hooks) {
    // The listener object keys the registration, so removeTrayListener with the same object undoes
    // it.
    hooks.addTrayListener = [](QObject* listener, std::function<void(const QString& key)> onItem) {
        if (TrayMenu* tray = trayMenu())
            tray->icon().addListener(listener, [onItem](TrayItem& item) {
                // Tray items without a key are ignored.
                if (item.key) onItem(*item.key);
            });
    };
    hooks.removeTrayListener = [](QObject* listener) {
        if (TrayMenu* tray = trayMenu()) tray->icon().removeListener(listener);
    };
}

void FrameHooksToHome::onWindowFocus() {
    if (HomeController* home = home_()) home->onWindowFocus();
}

void FrameHooksToHome::onAppLifecycleChanged(Qt::ApplicationState state) {
    if (HomeController* home = home_()) home->onAppLifecycleChanged(state);
}

TrayProxyActions trayActionsToHome(RunningHome running) {
    TrayProxyActions actions;
    // Each action asks running() at click time, so a home controller that was created or replaced
    // after this call is still the one reached.
    actions.serverSelected = [running](int group, int node) {
        if (HomeController* home = running()) home->onTrayServerSelected(group, node);
    };
    actions.ruleModeSelected = [running] {
        if (HomeController* home = running()) home->onTrayRuleModeSelected();
    };
    actions.globalModeSelected = [running] {
        if (HomeController* home = running()) home->onTrayGlobalModeSelected();
    };
    return actions;
}

} // namespace kivo
