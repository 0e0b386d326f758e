#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kivo {

class ApiClient;
class ControllerRegistry;
class CoreService;

// The engine's steps of the start-up sequence and of the tray's quit, called by the shell.

// Frees the core's default local ports 7889, 7890 and 7891 from an earlier instance, in that order.
QCoro::Task<> releaseStartupPorts();

// Creates CoreService with the program's API client and the Windows system-proxy steps, runs its
// bootstrap and gives it to `registry` (which owns it). Null when the process must end quietly with
// exit code 0 (another instance holds the instance lock).
QCoro::Task<CoreService*> registerCoreService(ApiClient& client, ControllerRegistry& registry);

// The refresh run's profile update: the subscription behind this address, under the profile name
// and with the address's flag, through the core service; true when a profile was applied.
QCoro::Task<bool> updateSubscriptionProfile(CoreService& core, QString subscribeUrl);

// Stops the core service (clears the system proxy when the capture flag is set, releases the lock);
// nothing without one.
QCoro::Task<> stopCoreService(CoreService* core);

} // namespace kivo
