#pragma once

class QWindow;

namespace kivo {

class AppLifecycle;
class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
// The tray icon and its base menu, started and not awaited; the tray's quit is the lifecycle's
// (TrayMenu.cpp).
void startTrayMenu(QWindow* window, AppLifecycle* lifecycle);

} // namespace kivo
