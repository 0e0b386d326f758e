#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QWindow;

namespace kivo {

class AppLifecycle;
class AppServices;
class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
// The tray icon and its base menu, started and not awaited; the tray's quit is the lifecycle's
// (TrayMenu.cpp).
void startTrayMenu(QWindow* window, AppLifecycle* lifecycle);
// The page controllers of the areas above the shell, created on first lookup and again after a
// removal. Each area adds its own before the start-up; registerLazyPageControllers() registers them
// in the order added, leaving a class name that is registered already unchanged, so the sign-out
// runs it again after removing the signed-in ones.
void addLazyPageController(const QByteArray& className, std::function<QObject*()> factory);
void registerLazyPageControllers();

// The shell's services of the running start-up (set by it; null before and after), for the page
// areas' factories and QML helpers.
AppServices* startupServices();
void setStartupServices(AppServices* services);
// The areas above the shell join what the start-up registered (the refresh scheduler's page hooks):
// each area adds its join before the start-up, and every join runs once, in the order added, after
// the app-wide controllers, the scheduler and the lazy page controllers are registered.
void addStartupJoin(std::function<void()> join);
void runStartupJoins();

} // namespace kivo
