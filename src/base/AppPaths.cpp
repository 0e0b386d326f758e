/*
 * Resolves the client's folders from environment overrides with fallbacks. The data and temp
 * folders are created on every call; the assets path is only computed.
 */
#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kivo {

QString appDataDir() {
    // Fallback order: KIVOVPN_DATA_DIR, the platform's writable app data location, then .kivovpn
    // in home. A failed mkpath is not reported.
    QString dir = qEnvironmentVariable("KIVOVPN_DATA_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::home().filePath(QStringLiteral(".kivovpn"));
    QDir().mkpath(dir);
    return dir;
}

QString appTempDir() {
    QString dir = qEnvironmentVariable("KIVOVPN_TEMP_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

QString executablePath() { return QCoreApplication::applicationFilePath(); }
QString executableDir() { return QCoreApplication::applicationDirPath(); }

QString assetsDir() {
    const QString dir = qEnvironmentVariable("KIVOVPN_ASSETS_DIR");
    return dir.isEmpty() ? QDir(executableDir()).filePath(QStringLiteral("assets")) : dir;
}

} // namespace kivo
