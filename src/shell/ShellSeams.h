#pragma once

class QWindow;

namespace kivo {

class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
void startTrayMenu(QWindow* window); // tray icon and its base menu; started, not awaited (TrayMenu.cpp)
void registerLazyPageControllers(); // the five page controllers, created on first lookup

} // namespace kivo
