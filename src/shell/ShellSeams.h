#pragma once

#include <functional>

class QWindow;

namespace kivo {

class AppLifecycle;
class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
// The tray icon and its base menu, started and not awaited; the tray's quit is the lifecycle's
// (TrayMenu.cpp).
void startTrayMenu(QWindow* window, AppLifecycle* lifecycle);
void registerLazyPageControllers(); // the five page controllers, created on first lookup
// The areas above the shell join what the start-up registered (the refresh scheduler's page hooks):
// each area adds its join before the start-up, and every join runs once, in the order added, after
// the app-wide controllers, the scheduler and the lazy page controllers are registered.
void addStartupJoin(std::function<void()> join);
void runStartupJoins();

} // namespace kivo
