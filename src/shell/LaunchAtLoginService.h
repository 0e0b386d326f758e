#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

namespace kivo {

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

// Creates the service and asks the facility whether the program is registered (setupLaunchAtLogin).
QCoro::Task<LaunchAtLoginService*> createLaunchAtLoginService();
QCoro::Task<> setupLaunchAtLogin(LaunchAtLoginService* service);

} // namespace kivo
