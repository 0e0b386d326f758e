#pragma once

#include "shell/MainFrameController.h"
#include "shell/TrayMenu.h"

#include <functional>

namespace kivo {

class HomeController;
struct HomeHooks;

// Answers the home controller that is running (none: nothing happens).
using RunningHome = std::function<HomeController*()>;

// The shell's tab frame and tray joined to the home controller, for the composition root: the home
// controller listens to the tray; the frame's focus and the tray's node and mode items reach the running home controller.
void joinShellToHome(HomeHooks& hooks);

class FrameHooksToHome : public FrameHooks {
public:
    explicit FrameHooksToHome(RunningHome home)
        : home_(std::move(home)) {}
    void onWindowFocus() override;
    void onAppLifecycleChanged(Qt::ApplicationState state) override;

private:
    RunningHome home_;
};

TrayProxyActions trayActionsToHome(RunningHome home);

} // namespace kivo
