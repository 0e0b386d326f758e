#include "screens/ShellJoin.h"

#include "screens/home/HomeController.h"
#include "shell/MainFrameController.h"
#include "shell/TrayMenu.h"

namespace kivo {

void listenToTray(HomeController& home) {
    TrayMenu* tray = trayMenu();
    if (!tray) return;
    QPointer<HomeController> self(&home);
    tray->icon().addListener(&home, [self](TrayItem& item) {
        if (self && item.key) self->onTrayProxyItemClicked(*item.key);
    });
}

void stopListeningToTray(HomeController& home) {
    if (TrayMenu* tray = trayMenu()) tray->icon().removeListener(&home);
}

QCoro::Task<> switchTabOfTheFrame(QPointer<MainFrameController> frame, int tab) {
    if (frame) co_await frame->switchTab(tab);
}

void showAndFocusWindow() {
    if (TrayMenu* tray = trayMenu()) tray->showAndFocusWindow();
}

void FrameHooksToHome::onWindowFocus() {
    if (HomeController* home = home_()) home->onWindowFocus();
}

void FrameHooksToHome::onAppLifecycleChanged(Qt::ApplicationState state) {
    if (HomeController* home = home_()) home->onAppLifecycleChanged(state);
}

TrayProxyActions trayActionsToHome(RunningHome running) {
    TrayProxyActions actions;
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
