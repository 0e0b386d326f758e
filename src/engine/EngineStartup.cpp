/*
 * The shell's engine steps of start-up and quit: the ports an earlier instance held are freed, the
 * core service is built and registered, the subscription profile is updated, and the service is
 * stopped at quit.
 */
#include "engine/EngineStartup.h"

#include "base/Logging.h"
#include "data/ControllerRegistry.h"
#include "engine/CoreService.h"
#include "engine/PortRelease.h"
#include "engine/Ports.h"
#include "engine/Profile.h"
#include "engine/SystemProxyCapture.h"

#include <QPointer>

namespace kivo {

QCoro::Task<> releaseStartupPorts() {
    for (const int port : {ports::kDefaultHttp, ports::kDefaultMixed, ports::kDefaultSocks})
        co_await releasePort(port);
}

// The registry runs the factory and owns the result; only AnotherInstanceRunning is caught here,
// so other start errors reach the caller.
QCoro::Task<CoreService*> registerCoreService(ApiClient& client, ControllerRegistry& registry) {
    try {
        co_return co_await registry.putAsync<CoreService>([&client] {
            return CoreService::createCoreService(&client, std::make_unique<WindowsSystemProxySwitch>());
        });
    } catch (const AnotherInstanceRunning& e) {
        // Another instance owns the core; this one ends quietly.
        logInfo(lcEngine()) << "instance lock held elsewhere:" << e.what();
    }
    // Reached only after the lock refusal; null tells the shell to end with exit code 0.
    co_return nullptr;
}

QCoro::Task<bool> updateSubscriptionProfile(CoreService& core, QString subscribeUrl) {
    co_return co_await updateProfile(core, QString::fromLatin1(kProfileName),
                                     subscribeUrl + QString::fromLatin1(kSubscribeFlag));
}

QCoro::Task<> stopCoreService(CoreService* core) {
    // A null pointer gives an empty QPointer, and then no stop runs.
    QPointer<CoreService> service(core);
    if (service) co_await service->stopCore();
}

} // namespace kivo
