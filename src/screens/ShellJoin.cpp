#include "screens/ShellJoin.h"

#include "data/ControllerRegistry.h"
#include "screens/home/HomeController.h"
#include "shell/MainFrameController.h"
#include "shell/TrayMenu.h"

namespace kivo {
namespace {

QCoro::Task<> switchTabOfTheFrame(int tab) {
    QPointer<MainFrameController> frame = registry().find<MainFrameController>();
    if (frame) co_await frame->switchTab(tab);
}

HomeController* runningHome() {
    return registry().find<HomeController>();
}

} // namespace

void joinShellToHome(HomeHooks& hooks) {
    hooks.addTrayListener = [](QObject* listener, std::function<void(const QString& key)> onItem) {
        if (TrayMenu* tray = trayMenu())
            tray->icon().addListener(listener, [onItem](TrayItem& item) {
                if (item.key) onItem(*item.key);
            });
    };
    hooks.removeTrayListener = [](QObject* listener) {
        if (TrayMenu* tray = trayMenu()) tray->icon().removeListener(listener);
    };
    hooks.connection.switchTab = switchTabOfTheFrame;
    hooks.connection.showAndFocusWindow = [] {
        if (TrayMenu* tray = trayMenu()) tray->showAndFocusWindow();
    };
}

FrameHooks frameHooksToHome() {
    FrameHooks frame;
    frame.onWindowFocus = [] {
        if (HomeController* home = runningHome()) home->onWindowFocus();
    };
    frame.onAppLifecycleChanged = [](Qt::ApplicationState state) {
        if (HomeController* home = runningHome()) home->onAppLifecycleChanged(state);
    };
    return frame;
}

TrayProxyActions trayActionsToHome() {
    TrayProxyActions actions;
    actions.serverSelected = [](int group, int node) {
        if (HomeController* home = runningHome()) home->onTrayServerSelected(group, node);
    };
    actions.ruleModeSelected = [] {
        if (HomeController* home = runningHome()) home->onTrayRuleModeSelected();
    };
    actions.globalModeSelected = [] {
        if (HomeController* home = runningHome()) home->onTrayGlobalModeSelected();
    };
    return actions;
}

} // namespace kivo
