#include "engine/SystemProxyWatcher.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "engine/CoreService.h"

namespace kivo {

using namespace std::chrono_literals;

SystemProxyWatcher::SystemProxyWatcher(QObject* parent)
    : QObject(parent) {}

void SystemProxyWatcher::startSystemProxyWatcher() {
    paused_ = false;
    busy_ = false;
    stopSystemProxyWatcher(); // never two timers
    timer_ = Clock::periodic(
        1s, this, [this] { spawn(systemProxyWatcherTick(), QStringLiteral("systemProxyWatcherTick")); });
}

void SystemProxyWatcher::stopSystemProxyWatcher() {
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_.clear();
    }
}

QCoro::Task<> SystemProxyWatcher::systemProxyWatcherTick() {
    if (busy_ || paused_) co_return;
    QPointer<SystemProxyWatcher> self(this);
    busy_ = true;
    std::optional<CoreGeneralConfig> config;
    if (core_) config = core_->generalConfig();
    const ProxyOwnership found = co_await helper_.checkSystemProxy(std::move(config));
    if (!self) co_return;
    busy_ = false;
    if (found == ProxyOwnership::Ours) co_return;

    // Paused first, so no later tick can start a second disconnect.
    paused_ = true;
    logInfo(lcEngine()) << "the Windows proxy is no longer ours"
                     << (found == ProxyOwnership::Foreign       ? "(foreign)"
                         : found == ProxyOwnership::SwitchedOff ? "(switched off)"
                                                                : "(unreadable)");
    if (found == ProxyOwnership::Foreign && core_) core_->setForeignSystemProxyLeft(true);
    if (toggleConnection_) spawn(toggleConnection_(), QStringLiteral("toggleConnection"));
    showError(translate(QStringLiteral("system_proxy_changed")));
    emit systemProxyLost(found);
}

} // namespace kivo
