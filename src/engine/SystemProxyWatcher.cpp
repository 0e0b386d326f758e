#include "engine/SystemProxyWatcher.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "engine/CoreService.h"

namespace kivo {

using namespace std::chrono_literals;

SystemProxyWatcher::SystemProxyWatcher(QObject* parent)
    : QObject(parent)
    , ownFlags_(new HomeFlags(0, this))
    , flags_(ownFlags_) {}

void SystemProxyWatcher::setCoreService(CoreService* service) {
    if (core_) disconnect(core_, nullptr, this, nullptr);
    core_ = service;
    if (!service) return;
    connect(service, &CoreService::stopBegun, this, [this] {
        setProxyWatchPaused(true);
        stopSystemProxyWatcher();
    });
}

void SystemProxyWatcher::startSystemProxyWatcher() {
    // A connect that ends during the quit finds the proxy cleared behind it: nothing to watch.
    if (core_ && core_->isStopping()) {
        setProxyWatchPaused(true);
        return;
    }
    setProxyWatchPaused(false);
    if (flags_) flags_->setProxyWatchBusy(false);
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
    if (!flags_ || proxyWatchBusy() || proxyWatchPaused()) co_return;
    QPointer<SystemProxyWatcher> self(this);
    QPointer<HomeFlags> flags = flags_;
    flags->setProxyWatchBusy(true);
    // The stop waits for this check, so that it does not clear the proxy under it.
    QPointer<CoreService> core = core_;
    std::optional<CoreGeneralConfig> config;
    if (core) {
        core->proxyCheckBegun();
        config = core->generalConfig();
    }
    const ProxyOwnership found = co_await helper_.checkSystemProxy(std::move(config));
    if (core) core->proxyCheckEnded();
    if (flags) flags->setProxyWatchBusy(false);
    if (!self || !flags) co_return;
    if (found == ProxyOwnership::Ours) co_return;
    if (found == ProxyOwnership::Foreign && core_) core_->setForeignSystemProxyLeft(true);
    // A disconnect that began during the check paused the watcher and waits for it: that one
    // takes the proxy back, a second one would turn the state over twice.
    if (flags->proxyWatchPaused()) co_return;

    // Paused first, so no later tick can start a second disconnect.
    flags->setProxyWatchPaused(true);
    logInfo(lcEngine()) << "the Windows proxy is no longer ours"
                     << (found == ProxyOwnership::Foreign       ? "(foreign)"
                         : found == ProxyOwnership::SwitchedOff ? "(switched off)"
                                                                : "(unreadable)");
    emit systemProxyLost(found);
    if (!self) co_return;
    showError(translate(QStringLiteral("system_proxy_changed")));
}

} // namespace kivo
