#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace kivo {

class CloseToHide;
class CoreService;

// Quit actions; every one ends the process with exit code 0.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The tray's quit: closes the window, stops the core service (a failure is ignored), exits 0.
    Q_INVOKABLE void quitApp();
    // Every other quit (no-internet page, refused terms, started installer): exits 0 at once,
    // without stopping the core service.
    Q_INVOKABLE void quitNow();

    // The window to close, and its close filter, which the tray's quit switches off first.
    void setWindow(QQuickWindow* window, CloseToHide* closeGuard = nullptr);
    // The core service the tray's quit stops (none before the start-up made it: nothing to stop).
    void setCoreService(CoreService* core);
    QCoro::Task<> quitAppTask();

signals:
    // The tray's quit has done its work; the exit follows on the same turn.
    void quitDone();

private:
    QPointer<QQuickWindow> window_;
    QPointer<CloseToHide> closeGuard_;
    QPointer<CoreService> core_;
};

} // namespace kivo
