#pragma once

#include "data/RecordControllers.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>

class QQmlEngine;

namespace kivo {

// The program's start-up sequence, in its fixed order. Each step appends its name to trace(), so
// the order can be checked. Steps whose work belongs to later areas call their seams (engine:
// EngineStartup.h; shell: ShellSeams.h).
class AppStartup : public QObject {
    Q_OBJECT
public:
    explicit AppStartup(QQmlEngine* engine, QObject* parent = nullptr);

    // Runs every step up to the root view. False when the process must end quietly (exit code 0):
    // another instance holds the instance lock.
    QCoro::Task<bool> run();

    QQuickWindow* window() const { return window_; }
    const QStringList& trace() const { return trace_; }

signals:
    // The window was shown or left hidden (onWindowReady has finished).
    void windowReady();

private:
    QCoro::Task<> initServices(bool& keepRunning);
    QCoro::Task<> applyWindowOptions();
    QCoro::Task<> onWindowReady();
    QCoro::Task<> runRootApp();
    void registerRefreshScheduler();
    void step(const QString& name) { trace_ << name; }

    QQmlEngine* engine_;
    QPointer<QQuickWindow> window_;
    QStringList trace_;
    AppControllers controllers_; // constructed before the window, registered after it
};

// Quit actions; every one ends the process with exit code 0.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();

    // The tray's quit: closes the window, stops the core service (a failure is ignored), exits 0.
    Q_INVOKABLE void quitApp();
    // Every other quit (no-internet page, refused terms, started installer): exits 0 at once,
    // without stopping the core service.
    Q_INVOKABLE void quitNow();

    void setWindow(QQuickWindow* window) { window_ = window; }
    QCoro::Task<> quitAppTask();

private:
    // Private: the one instance is instance().
    AppLifecycle() = default;
    QPointer<QQuickWindow> window_;
};

// Makes the app's QML module importable in an engine (the app's own and the tests').
void prepareQmlEngine(QQmlEngine& engine);

// Puts the shell's messages, translations and error reporter behind the lower layers' interfaces
// (showMessage, translate, reportError).
void installShellServices();

// The entry of the kivovpn executable.
int runClient(int argc, char** argv);

} // namespace kivo
