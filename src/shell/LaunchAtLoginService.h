#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

namespace kivo {

class AppInfo;

// Start-at-login registration, configured once at start with the app name and executable path.
class LaunchAtLoginService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
public:
    using QObject::QObject;
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);

signals:
    void enabledChanged();

private:
    bool enabled_ = false;
};

// Creates the service and asks the facility whether the program is registered (setupLaunchAtLogin),
// under the app name of `info`.
QCoro::Task<LaunchAtLoginService*> createLaunchAtLoginService(const AppInfo& info);
QCoro::Task<> setupLaunchAtLogin(LaunchAtLoginService* service, const AppInfo& info);

} // namespace kivo
