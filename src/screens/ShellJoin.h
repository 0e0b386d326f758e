#pragma once

namespace kivo {

struct HomeHooks;

// Joins the shell's tab frame and tray to the home controller, for what the composition root left
// empty: the home controller listens to the tray, switches tabs through the tab frame and shows the
// window through the tray; the frame's focus and the tray's node and mode items reach the home
// controller that is registered (none: nothing happens). Run by every home start.
void joinShellToHome(HomeHooks& hooks);

} // namespace kivo
