#include "engine/EngineStartup.h"

#include "data/ControllerRegistry.h"
#include "engine/CoreService.h"
#include "shell/kit/Logging.h"

namespace kivo {

QCoro::Task<> releaseStartupPorts() {
    qCInfo(lcEngine) << "port release is not built yet";
    co_return;
}

QCoro::Task<bool> registerCoreService() {
    try {
        co_await registry().putAsync<CoreService>([] { return CoreService::createCoreService(); });
    } catch (const AnotherInstanceRunning& e) {
        // Another instance owns the core; this one ends quietly.
        qCInfo(lcEngine) << "instance lock held elsewhere:" << e.what();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> stopCoreService() {
    if (auto* service = registry().find<CoreService>()) co_await service->stopCore();
}

} // namespace kivo
