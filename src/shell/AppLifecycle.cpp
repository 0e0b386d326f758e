/*
 * Runs the quit actions: the tray's quit is a coroutine that closes the window, stops the core
 * service, flushes preferences and exits; quitNow only flushes and exits.
 */
#include "shell/AppLifecycle.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "engine/CoreService.h"
#include "engine/EngineStartup.h"
#include "shell/CloseToHide.h"

#include <QCoreApplication>

namespace kivo {

void AppLifecycle::setWindow(QQuickWindow* window, CloseToHide* closeGuard) {
    window_ = window;
    closeGuard_ = closeGuard;
}

void AppLifecycle::setCoreService(CoreService* core) {
    core_ = core;
}

QCoro::Task<> AppLifecycle::quitAppTask() {
    if (window_) {
        // The close filter goes off before close() so it does not act on this close.
        if (closeGuard_) closeGuard_->enabled = false;
        window_->close();
    }
    // A failed stop is logged, and the quit goes on to flush and exit.
    try {
        co_await stopCoreService(core_);
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "停止核心失败，仍然退出:" << e.what();
    }
    flushPreferencesNow();
    emit quitDone();
    QCoreApplication::exit(0);
}

void AppLifecycle::quitApp() {
    spawn(quitAppTask(), QStringLiteral("quitApp"));
}

void AppLifecycle::quitNow() {
    flushPreferencesNow();
    QCoreApplication::exit(0);
}

} // namespace kivo
