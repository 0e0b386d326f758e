#include "engine/EngineStartup.h"

#include "shell/kit/Logging.h"

namespace kivo {

QCoro::Task<> releaseStartupPorts() {
    qCInfo(lcEngine) << "port release is not built yet";
    co_return;
}

QCoro::Task<bool> registerCoreService() {
    qCInfo(lcEngine) << "core service is not built yet";
    co_return true;
}

QCoro::Task<> stopCoreService() { co_return; }

} // namespace kivo
