#pragma once

#include "data/HomeFlags.h"
#include "engine/SystemProxyCapture.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace kivo {

class CoreService;

// The 1 s check, while connected through the system proxy, that the Windows proxy still points at
// the core. When it no longer does, the watcher pauses itself, says so (the connection that owns it
// disconnects) and tells the user; the disconnect then leaves a setting that someone else made in
// place.
class SystemProxyWatcher : public QObject {
    Q_OBJECT
public:
    explicit SystemProxyWatcher(QObject* parent = nullptr);

    // The service whose HTTP port counts as ours. Its stop pauses and stops the watcher: the quit
    // clears the proxy, which a check would take for someone else's change.
    void setCoreService(CoreService* service);
    // Where the busy and paused flags live: the app-wide ones, so the disconnect sees them;
    // until one is given, flags of the watcher's own.
    void setFlags(HomeFlags* flags) { flags_ = flags ? flags : ownFlags_; }

    QTimer* proxyWatchTimer() const { return timer_; }
    bool proxyWatchBusy() const { return flags_ && flags_->proxyWatchBusy(); }
    bool proxyWatchPaused() const { return flags_ && flags_->proxyWatchPaused(); }
    void setProxyWatchPaused(bool paused) {
        if (flags_) flags_->setProxyWatchPaused(paused);
    }

    void startSystemProxyWatcher();
    void stopSystemProxyWatcher();
    QCoro::Task<> systemProxyWatcherTick();

signals:
    // A check found the setting no longer ours; the watcher is paused, so once until it starts
    // again. The message follows.
    void systemProxyLost(kivo::ProxyOwnership found);

private:
    ProxyRegistryHelper helper_;
    QPointer<CoreService> core_;
    QPointer<QTimer> timer_;
    HomeFlags* ownFlags_;
    QPointer<HomeFlags> flags_;
};

} // namespace kivo
