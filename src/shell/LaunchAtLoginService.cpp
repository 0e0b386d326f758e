/*
 * Mirrors the start-at-login facility's registration into a service's `enabled` property.
 * createLaunchAtLoginService configures the facility with the app name and executable path, and
 * awaits the registration check before returning the service, so callers get it already set.
 */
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

QCoro::Task<> setupLaunchAtLogin(LaunchAtLoginService* service, const AppInfo& info) {
    auto& facility = StartAtLogin::get();
    facility.configure(info.appName(), executablePath());
    const bool registered = co_await facility.isEnabled();
    service->setEnabled(registered);
}

QCoro::Task<LaunchAtLoginService*> createLaunchAtLoginService(const AppInfo& info) {
    auto* service = new LaunchAtLoginService;
    co_await setupLaunchAtLogin(service, info);
    co_return service;
}

} // namespace kivo
