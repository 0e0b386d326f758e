#include "platform/ShellOpen.h"

#include "platform/Win32Facilities.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kivo {
namespace {
class DesktopShellOpen final : public ShellOpen {
public:
    bool open(const QString& path, QString* error) override {
        if (!QFileInfo::exists(path)) {
            if (error) *error = QStringLiteral("no such file");
            return false;
        }
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (!opened && error) *error = QStringLiteral("the desktop did not open it");
        return opened;
    }
};
} // namespace

std::unique_ptr<ShellOpen> ShellOpen::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeShellOpen();
#else
    return std::make_unique<DesktopShellOpen>();
#endif
}

} // namespace kivo
