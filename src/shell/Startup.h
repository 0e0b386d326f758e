#pragma once

#include "data/ApiClient.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "engine/Connection.h"
#include "shell/AppServices.h"
#include "shell/MainFrameController.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/SplashController.h"
#include "shell/TrayMenu.h"
#include "shell/UpgradeController.h"
#include "shell/kit/SupportChat.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QQmlEngine;

namespace kivo {

class CoreService;
class NodeOptimizer;
class NodeService;
class RefreshScheduler;
class RefreshSteps;
class TerminationRequests;

// The app-wide objects the start-up builds once, by reference: what the areas above the shell build
// their page controllers and services with. Complete once the app-wide controllers and the
// scheduler are made (AppStartup::partsReady, before the window); valid while the start-up lives.
struct AppParts {
    ApiClient& api;
    AppServices& services;
    const AppControllers& controllers;
    RefreshScheduler& scheduler;
    SupportChat& supportChat;
    // The connection and its state, one each for the process; the sign-out resets them.
    HomeFlags& flags;
    Connection& connection;
    MainFrameStart& frame;
    CoreService& core;
    NodeService& nodes;
    NodeOptimizer& optimizer;
};

// What the shell's objects ask of the areas above it: the tab frame's, the upgrade's and the root
// route callback's hooks, and the tray's proxy items. The app's composition root implements it and
// hands it to the start-up, which gives each object its part; every hook is one the root must write.
class ShellWiring : public FrameHooks, public UpgradeHooks, public RootRouteHooks {
public:
    // The tray's node and mode items.
    virtual TrayProxyActions trayProxyActions() = 0;
    // What the refresh scheduler's runs ask (the profile update, the node maps, the pages'
    // refreshes); it outlives the start-up.
    virtual RefreshSteps& refreshSteps() = 0;
    // What the connection asks of the pages (the tab switch, the home refresh, the nodes page, the
    // window); it outlives the start-up.
    virtual ConnectionPages& connectionPages() = 0;
};

// The program's start-up sequence, in its fixed order, and its composition root: it creates the
// shell's services and the app-wide controllers, hands them to who needs them and gives them to the
// QML engine. Each step appends its name to trace(), so the order can be checked. Steps whose work
// belongs to later areas call their seams (engine: EngineStartup.h; shell: ShellSeams.h).
class AppStartup : public QObject {
    Q_OBJECT
public:
    // The installation settings are read once, here (loadInstallSettings()). A host without the
    // app's composition root (a test) hands in no wiring: nothing above the shell is told.
    explicit AppStartup(QQmlEngine* engine, ShellWiring* wiring = nullptr, QObject* parent = nullptr);
    ~AppStartup() override;

    // Runs every step up to the root view. False when the process must end quietly (exit code 0):
    // another instance holds the instance lock.
    QCoro::Task<bool> run();

    QQuickWindow* window() const { return window_; }
    QQmlEngine* engine() const { return engine_; }
    const QStringList& trace() const { return trace_; }
    AppServices& services() { return *services_; }
    ApiClient& apiClient() { return apiClient_; }
    const AppControllers& controllers() const { return controllers_; }
    // The one support chat; made with the app-wide controllers (null before).
    SupportChat* supportChat() const { return supportChat_.get(); }
    // The shell routes' controllers ("/" and "/fullapp").
    ShellPages& shellPages() { return *shellPages_; }
    // The built parts; null before partsReady.
    const AppParts* parts() const { return parts_.get(); }

signals:
    // The app-wide controllers, the scheduler and the core service are made (the window not yet):
    // the areas make their services, page controllers' entries and page factories from parts().
    void partsReady();
    // The window was shown or left hidden (onWindowReady has finished).
    void windowReady();

private:
    StartupCheckSteps upgradeStep();
    QCoro::Task<> initServices(bool& keepRunning);
    QCoro::Task<> applyWindowOptions();
    QCoro::Task<> onWindowReady();
    QCoro::Task<> runRootApp();
    void joinRefreshScheduler();
    void listenForTerminationRequests();
    void step(const QString& name) { trace_ << name; }

    // The GL driver's set-up on a worker, started first of all; done before the window.
    WorkerResult<void> graphicsWarmup_ = warmGraphicsDriver();
    QQmlEngine* engine_;
    ShellWiring* wiring_;
    InstallSettings settings_;
    ApiClient apiClient_; // every backend call and the core's controller
    AppControllers controllers_; // constructed before the window, registered after it
    CoreService* core_ = nullptr; // owned by the registry
    ConnectionPages* connectionPages_ = nullptr; // the wiring's, else none
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<MainFrameStart> frameStart_;
    std::unique_ptr<ShellPages> shellPages_; // the shell routes' controllers
    bool trayIconMade_ = false;              // the process's tray icon is this one's, to end
    QPointer<QQuickWindow> window_;
    // SIGINT, SIGTERM (on Windows the session's end and a console close) take the tray's quit.
    std::unique_ptr<TerminationRequests> terminationRequests_;
    // The font files' load on a worker; waited for before the application (and its font database)
    // goes, should the start end before the window.
    WorkerResult<QStringList> fontsLoad_;
    QStringList trace_;
    std::unique_ptr<SupportChat> supportChat_;
    RefreshSteps* refreshSteps_ = nullptr; // the wiring's, else ownRefreshSteps_
    std::unique_ptr<RefreshSteps> ownRefreshSteps_;
    std::unique_ptr<HomeFlags> flags_;
    std::unique_ptr<Connection> connection_;
    // Made with the controllers; they go before the connection's state they write.
    std::unique_ptr<NodeService> nodes_;
    std::unique_ptr<NodeOptimizer> optimizer_;
    std::unique_ptr<RefreshScheduler> scheduler_;
    std::unique_ptr<AppParts> parts_;
};

// What the areas above the shell add to a start-up; the app's composition root implements it.
class StartupAreas {
public:
    virtual ~StartupAreas() = default;
    // Handed to the start-up's constructor.
    virtual ShellWiring* shellWiring() = 0;
    // The start-up exists and has not run: the areas give the engine their page factories.
    virtual void attach(AppStartup& startup) = 0;
};

// The entry of the kivovpn executable, with the areas the composition root joins to the shell.
// `watch` (the test build's driver, the benchmarks' frame marks) gets the start-up once it is
// attached, before it runs.
int runClient(int argc, char** argv, StartupAreas& areas, const std::function<void(AppStartup&)>& watch = {});

} // namespace kivo
