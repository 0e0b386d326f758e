#include "platform/UrlLauncher.h"

#include <QDesktopServices>

namespace kivo {
namespace {
// Qt's launcher serves both Windows (ShellExecute) and Linux (xdg-open); it opens outside the
// client in either mode. It reports only success or failure, and a failure is an error the user
// should hear about.
class DesktopUrlLauncher final : public UrlLauncher {
public:
    LaunchResult launch(const QUrl& url, LaunchMode) override {
        return QDesktopServices::openUrl(url) ? LaunchResult::Launched : LaunchResult::Error;
    }
};
} // namespace

std::unique_ptr<UrlLauncher> UrlLauncher::createDefault() {
    return std::make_unique<DesktopUrlLauncher>();
}

} // namespace kivo
