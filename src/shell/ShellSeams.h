#pragma once

class QQuickWindow;

namespace kivo {

class AppTypography;

// Start-up steps of the shell whose areas fill them in.
void setupTypography(AppTypography& typography); // fonts and typography tables (AppTypography.cpp)
void startTrayMenu();               // tray icon and its base menu; started, not awaited
void registerLazyPageControllers(); // the five page controllers, created on first lookup

} // namespace kivo
