#pragma once

#include <QIcon>
#include <QString>

namespace kivo {

// The tray's icon from an .ico file. Windows: the file's image that Windows itself picks for the
// notification area's size at the system's scale (and twice it). Elsewhere Qt reads the file.
QIcon trayIconFromFile(const QString& path);

} // namespace kivo
