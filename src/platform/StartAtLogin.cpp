/*
 * Manages start at login through an XDG autostart entry, or through the win32 adapter on Windows.
 * configure stores the name and path that every later call reads, so it must come first. enable
 * writes the .desktop file, isEnabled looks in it for an Exec line with the current quoted path,
 * and disable deletes it.
 */
#include "platform/StartAtLogin.h"

#include "platform/Win32Facilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kivo {
namespace {

// Quotes a path for the Exec key of a desktop entry.
QString desktopExecQuote(QString path) {
    // Backslashes are escaped first, so the backslashes added for the other characters are not
    // doubled again. For example, a$b becomes "a\$b".
    path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    path.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    path.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    path.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + path + QLatin1Char('"');
}

class XdgStartAtLogin final : public StartAtLogin {
public:
    void configure(const QString& appName, const QString& executablePath) override {
        name_ = appName;
        path_ = executablePath;
    }
    QCoro::Task<bool> isEnabled() override {
        QFile file(autostartEntryPath(name_));
        if (!file.open(QIODevice::ReadOnly)) co_return false;
        // An entry written for a different executable path counts as not enabled.
        co_return file.readAll().contains(("Exec=" + desktopExecQuote(path_)).toUtf8());
    }
    QCoro::Task<bool> enable() override {
        const QString path = autostartEntryPath(name_);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        // QSaveFile replaces the entry whole or not at all.
        if (!file.open(QIODevice::WriteOnly)) co_return false;
        const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                             "X-GNOME-Autostart-enabled=true\n")
                                  .arg(name_, desktopExecQuote(path_));
        file.write(entry.toUtf8());
        co_return file.commit();
    }
    QCoro::Task<bool> disable() override {
        const QString path = autostartEntryPath(name_);
        // An absent entry already counts as disabled, so the result is true.
        co_return !QFile::exists(path) || QFile::remove(path);
    }

private:
    QString name_, path_;
};
} // namespace

QString autostartEntryPath(const QString& appName) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::home().filePath(QStringLiteral(".config"));
    QString file = appName;
    // Slashes are removed so the name cannot point into a subfolder; for example, "A/B" gives
    // "AB.desktop".
    file.remove(QLatin1Char('/'));
    return QDir(config).filePath(QStringLiteral("autostart/") + file + QStringLiteral(".desktop"));
}

std::unique_ptr<StartAtLogin> StartAtLogin::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeStartAtLogin();
#else
    return std::make_unique<XdgStartAtLogin>();
#endif
}

} // namespace kivo
