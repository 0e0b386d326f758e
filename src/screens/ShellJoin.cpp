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
    if (!hooks.addTrayListener)
        hooks.addTrayListener = [](QObject* listener, std::function<void(const QString& key)> onItem) {
            if (TrayMenu* tray = trayMenu())
                tray->icon().addListener(listener, [onItem](TrayItem& item) {
                    if (item.key) onItem(*item.key);
                });
        };
    if (!hooks.removeTrayListener)
        hooks.removeTrayListener = [](QObject* listener) {
            if (TrayMenu* tray = trayMenu()) tray->icon().removeListener(listener);
        };
    if (!hooks.connection.switchTab) hooks.connection.switchTab = switchTabOfTheFrame;
    if (!hooks.connection.showAndFocusWindow)
        hooks.connection.showAndFocusWindow = [] {
            if (TrayMenu* tray = trayMenu()) tray->showAndFocusWindow();
        };

    FrameHooks frame = frameHooks();
    if (!frame.onWindowFocus)
        frame.onWindowFocus = [] {
            if (HomeController* home = runningHome()) home->onWindowFocus();
        };
    if (!frame.onAppLifecycleChanged)
        frame.onAppLifecycleChanged = [](Qt::ApplicationState state) {
            if (HomeController* home = runningHome()) home->onAppLifecycleChanged(state);
        };
    setFrameHooks(frame);

    TrayProxyActions actions = trayProxyActions();
    if (!actions.serverSelected)
        actions.serverSelected = [](int group, int node) {
            if (HomeController* home = runningHome()) home->onTrayServerSelected(group, node);
        };
    if (!actions.ruleModeSelected)
        actions.ruleModeSelected = [] {
            if (HomeController* home = runningHome()) home->onTrayRuleModeSelected();
        };
    if (!actions.globalModeSelected)
        actions.globalModeSelected = [] {
            if (HomeController* home = runningHome()) home->onTrayGlobalModeSelected();
        };
    setTrayProxyActions(actions);
}

} // namespace kivo
