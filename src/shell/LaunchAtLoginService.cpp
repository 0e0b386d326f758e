#include "shell/LaunchAtLoginService.h"

#include "base/AppPaths.h"
#include "platform/StartAtLogin.h"
#include "shell/AppInfo.h"

namespace kivo {

void LaunchAtLoginService::setEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    emit enabledChanged();
}

QCoro::Task<> setupLaunchAtLogin(LaunchAtLoginService* service) {
    auto& facility = StartAtLogin::get();
    facility.configure(AppInfo::instance().appName(), executablePath());
    const bool registered = co_await facility.isEnabled();
    service->setEnabled(registered);
}

QCoro::Task<LaunchAtLoginService*> createLaunchAtLoginService() {
    auto* service = new LaunchAtLoginService;
    co_await setupLaunchAtLogin(service);
    co_return service;
}

} // namespace kivo
