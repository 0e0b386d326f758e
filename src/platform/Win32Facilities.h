#pragma once

// The Windows side of the platform facilities: thin Qt adapters over the Qt-free Win32 cores in
// platform/win32/ (conversions and error texts only). The facilities' defaults use them on
// Windows. This file and its source compile on every platform, so no adapter goes unseen by the
// compiler; the cores they call are linked only into the Windows build.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QWindow;

namespace kivo {

class DataProtection;
class StartAtLogin;
class SystemProxy;
class WindowControl;
class ShellOpen;

namespace win32adapter {

std::unique_ptr<DataProtection> makeDataProtection();
std::unique_ptr<SystemProxy> makeSystemProxy();
std::unique_ptr<StartAtLogin> makeStartAtLogin();
std::unique_ptr<WindowControl> makeWindowControl();
std::unique_ptr<ShellOpen> makeShellOpen();

// The whole-file lock; none (with `error` set) when the file cannot be opened or is held.
std::shared_ptr<void> lockFile(const QString& path, QString* error);

std::optional<QString> processExecutablePath(qint64 pid);
// True when the process ended within the time (also when it was gone already).
QCoro::Task<bool> waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout);

QString decodeConsoleOutput(const QByteArray& bytes);

// The tray icon from an .ico file at the notification area's size; a null icon on failure.
QIcon trayIcon(const QString& path);

} // namespace win32adapter
} // namespace kivo
