#pragma once

#include "shell/TrayMenu.h"

class QWindow;

namespace kivo {

class AppLifecycle;
class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
// The tray icon and its base menu, started and not awaited; the tray's quit is the lifecycle's, its
// proxy items do `actions`, its menu follows the state of `app`, `servers` and `core` (TrayMenu.cpp).
void startTrayMenu(QWindow* window, AppLifecycle* lifecycle, TrayProxyActions actions = {},
                   AppController* app = nullptr, ServerController* servers = nullptr,
                   CoreService* core = nullptr);

} // namespace kivo
