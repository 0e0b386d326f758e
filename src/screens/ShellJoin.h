#pragma once

namespace kivo {

struct FrameHooks;
struct HomeHooks;
struct TrayProxyActions;

// The shell's tab frame and tray joined to the home controller, for the composition root: the home
// controller listens to the tray, switches tabs through the tab frame and shows the window through
// the tray; the frame's focus and the tray's node and mode items reach the home controller that is
// registered (none: nothing happens).
void joinShellToHome(HomeHooks& hooks);
FrameHooks frameHooksToHome();
TrayProxyActions trayActionsToHome();

} // namespace kivo
