#pragma once

#include <QCoro/QCoroTask>

namespace kivo {

class ApiClient;
class CoreService;
struct RefreshHooks;

// The engine's steps of the start-up sequence and of the tray's quit, called by the shell.

// Frees the core's default local ports 7889, 7890 and 7891 from an earlier instance, in that order.
QCoro::Task<> releaseStartupPorts();

// Creates CoreService with the program's API client, runs its bootstrap and registers it (the
// registry owns it). Null when the process must end quietly with exit code 0 (another instance holds
// the instance lock).
QCoro::Task<CoreService*> registerCoreService(ApiClient& client);

// Puts the engine's steps of a refresh run behind the scheduler's hooks: the subscription's profile
// update through the core service.
void fillEngineRefreshHooks(RefreshHooks& hooks, CoreService& core);

// Stops the core service (clears the system proxy when the capture flag is set, releases the lock).
QCoro::Task<> stopCoreService();

} // namespace kivo
