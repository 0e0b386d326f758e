#pragma once

#include "platform/Facility.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kivo {

// Start at login. Windows: the value named after the app under HKCU\...\CurrentVersion\Run holding
// the quoted executable path. Elsewhere: an XDG autostart entry.
class StartAtLogin : public Facility<StartAtLogin> {
public:
    virtual void configure(const QString& appName, const QString& executablePath) = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<bool> enable() = 0;
    virtual QCoro::Task<bool> disable() = 0;
    static std::unique_ptr<StartAtLogin> createDefault();
};

// The autostart entry's path for an app name (XDG_CONFIG_HOME honoured); public for tests.
QString autostartEntryPath(const QString& appName);

} // namespace kivo
