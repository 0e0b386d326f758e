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
#include <functional>
#include <memory>
#include <optional>

class QObject;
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

// The console's control events and the end of the user's session, each reported to `onRequest` on
// the UI loop, for as long as the returned watch lives; null when the console handler could not
// be installed. Where Windows ends the process once a request is answered, the answer waits for
// terminationQuitFinished (or a few seconds).
std::shared_ptr<void> watchTerminationRequests(QObject* context,
                                               std::function<void(const QString&)> onRequest);
void terminationQuitFinished(const std::shared_ptr<void>& watch);

// The tray icon from an .ico file at the notification area's size; a null icon on failure.
QIcon trayIcon(const QString& path);

} // namespace win32adapter
} // namespace kivo
