/*
 * Loads the tray icon from a file, natively on Windows, with Qt's own reader as the fallback.
 */
#include "platform/TrayIconFile.h"

#include "platform/Win32Facilities.h"

namespace kivo {

QIcon trayIconFromFile(const QString& path) {
#ifdef Q_OS_WIN
    const QIcon icon = win32adapter::trayIcon(path);
    return icon.isNull() ? QIcon(path) : icon;
#else
    return QIcon(path);
#endif
}

} // namespace kivo
