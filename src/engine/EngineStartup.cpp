#include "engine/EngineStartup.h"

#include "base/Logging.h"
#include "data/ControllerRegistry.h"
#include "data/RefreshScheduler.h"
#include "engine/CoreService.h"
#include "engine/PortRelease.h"
#include "engine/Ports.h"
#include "engine/Profile.h"

namespace kivo {

QCoro::Task<> releaseStartupPorts() {
    for (const int port : {ports::kDefaultHttp, ports::kDefaultMixed, ports::kDefaultSocks})
        co_await releasePort(port);
}

QCoro::Task<CoreService*> registerCoreService(ApiClient& client) {
    try {
        co_return co_await registry().putAsync<CoreService>(
            [&client] { return CoreService::createCoreService(&client); });
    } catch (const AnotherInstanceRunning& e) {
        // Another instance owns the core; this one ends quietly.
        logInfo(lcEngine()) << "instance lock held elsewhere:" << e.what();
    }
    co_return nullptr;
}

void fillEngineRefreshHooks(RefreshHooks& hooks, CoreService& service) {
    QPointer<CoreService> target(&service);
    hooks.updateProfile = [target](QString subscribeUrl) -> QCoro::Task<bool> {
        QPointer<CoreService> core = target;
        if (!core) throw std::runtime_error("no core service for the profile update");
        co_return co_await updateProfile(*core, QString::fromLatin1(kProfileName),
                                         subscribeUrl + QString::fromLatin1(kSubscribeFlag));
    };
}

QCoro::Task<> stopCoreService() {
    if (auto* service = registry().find<CoreService>()) co_await service->stopCore();
}

} // namespace kivo
