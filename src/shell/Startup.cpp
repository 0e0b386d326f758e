#include "shell/Startup.h"

#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ApiDiscovery.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "engine/CoreService.h"
#include "engine/EngineStartup.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "platform/Screen.h"
#include "platform/TerminationRequests.h"
#include "shell/AppTypography.h"
#include "shell/CloseToHide.h"
#include "shell/GraphicsBackend.h"
#include "shell/LaunchAtLoginService.h"
#include "shell/QmlEngine.h"
#include "shell/ShellSeams.h"
#include "shell/SplashController.h"
#include "shell/StartupFailure.h"
#include "shell/TrayMenu.h"
#include "shell/WindowOptions.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

namespace kivo {
namespace {

// The scheduler's steps of a start-up that has no pages area above it (a test host): the engine's
// profile update and node maps; there is no page to refresh.
class EngineRefreshSteps final : public RefreshSteps {
public:
    EngineRefreshSteps(CoreService& core, NodeService& nodes)
        : core_(core)
        , nodes_(nodes) {}
    QCoro::Task<bool> updateProfile(QString subscribeUrl) override {
        return updateSubscriptionProfile(core_, std::move(subscribeUrl));
    }
    QHash<QString, ServerInfo> saveServerEntityMap() override { return nodes_.saveServerEntityMap(); }
    QCoro::Task<NodeGroupMap> loadNodeGroups() override { return nodes_.loadNodeGroups(); }
    QCoro::Task<> refreshPlansPage(bool) override { co_return; }
    QCoro::Task<> refreshNoticesPage(bool) override { co_return; }

private:
    CoreService& core_;
    NodeService& nodes_;
};

} // namespace

AppStartup::AppStartup(QQmlEngine* engine, ShellWiring* wiring, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , wiring_(wiring)
    , settings_(loadInstallSettings())
    , apiClient_(settings_)
    , services_(std::make_unique<AppServices>(settings_, wiring))
    , frameStart_(std::make_unique<MainFrameStart>(wiring, &controllers_))
    , shellPages_(std::make_unique<ShellPages>(
          SplashController::Services{services_->splashDialogs, services_->openUrl, services_->translations,
                                     services_->router, apiClient_, controllers_, upgradeStep()},
          wiring, frameStart_.get())) {
    refreshSteps_ = wiring ? &wiring->refreshSteps() : nullptr;
    connectionPages_ = wiring ? &wiring->connectionPages() : &noConnectionPages();
    prepareQmlEngine(*engine_);
    exposeToQml(*engine_, *services_);
    exposeToQml(*engine_, shellPages_.get());
    // The shell's routes alone; the composition root gives its factory once it has joined the parts.
    exposeToQml(*engine_, shellPages_.get(), PageControllers::staticMetaObject);
}

// The splash page's upgrade step: this start-up's offer, against its client and the running
// program's version.
StartupCheckSteps AppStartup::upgradeStep() {
    StartupCheckSteps steps;
    steps.checkForUpgrade = [this] {
        return services_->upgrade.checkForUpgrade(apiClient_, services_->appInfo.version(), controllers_.app);
    };
    return steps;
}

// The window goes before the services its QML binds, and the tray after the window's pages (which
// listen to it) but before the application, whose widgets its icon and menu are.
AppStartup::~AppStartup() {
    fontsLoad_.waitForFinished();
    graphicsWarmup_.waitForFinished();
    delete window_.data();
    if (trayIconMade_) {
        if (QPointer<TrayMenu> tray = trayMenu()) {
            registry().remove<TrayMenu>();
            delete tray.data();
        }
        TrayIcon::install(nullptr);
    }
}

QCoro::Task<bool> AppStartup::run() {
    // 1-4: fonts ship with the program (no run-time downloads), the toolkit is up, typography,
    // orientation (portrait is the only layout of a desktop window; nothing to ask the system).
    // The font files are read into the font database (thread-safe) on a worker while the services
    // start; nothing draws text before the window, whose creation waits for them.
    fontsLoad_ = startOnWorker([] { return loadAppFonts(appFontsDir()); });
    step(QStringLiteral("fonts"));
    step(QStringLiteral("toolkit"));
    services_->typography.setup();
    step(QStringLiteral("typography"));
    step(QStringLiteral("orientation"));

    // The first views compile on the QML loader thread while the services below wait on their
    // commands; the window and the splash page are then only built.
    preloadQml(*engine_, {"Main.qml", "RootApp.qml", "Shell/SplashPage.qml"}, this);
    // The same for the language file the root view starts with.
    services_->translations.prefetchPreferredLanguage();

    bool keepRunning = true;
    co_await initServices(keepRunning);
    services_->typography.setLoadedFamilies(co_await fontsLoad_);
    if (!keepRunning) co_return false;
    listenForTerminationRequests();
    co_await graphicsWarmup_;

    controllers_ = constructAppControllerSet(apiClient_);
    connect(&services_->notifier, &AppNotifier::platformBrightnessFollowed, controllers_.app,
            &AppController::setDarkTheme);
    supportChat_ = std::make_unique<SupportChat>(settings_, services_->openUrl, controllers_.user);
    // The connection's state, the node work and the connection, for the process: the sign-out
    // resets the flags and the connection. The node groups and latencies over the app-wide
    // controllers; the nodes page connects to their signals when it starts, and the optimized-node
    // selection of the nodes page works through them.
    flags_ = std::make_unique<HomeFlags>();
    nodes_ = std::make_unique<NodeService>(NodeService::Targets{
        controllers_.app, controllers_.server, controllers_.subscribe, core_, flags_.get()});
    optimizer_ = std::make_unique<NodeOptimizer>(
        NodeOptimizer::Targets{controllers_.app, controllers_.server, nodes_.get(), &apiClient_},
        NodeOptimizer::Addresses::from(settings_));
    connection_ = std::make_unique<Connection>(
        Connection::Targets{flags_.get(), controllers_.app, core_, controllers_.server, controllers_.user,
                            controllers_.subscribe},
        *nodes_, *optimizer_, *connectionPages_);
    if (!refreshSteps_) {
        ownRefreshSteps_ = std::make_unique<EngineRefreshSteps>(*core_, *nodes_);
        refreshSteps_ = ownRefreshSteps_.get();
    }
    scheduler_ = std::make_unique<RefreshScheduler>(controllers_, &apiClient_, *refreshSteps_, flags_.get());
    joinRefreshScheduler();
    parts_.reset(new AppParts{apiClient_, *services_, controllers_, *scheduler_, *supportChat_, *flags_,
                              *connection_, *frameStart_, *core_, *nodes_, *optimizer_});
    // QML sees them from now on; the window, created next, may bind them before they are
    // registered (and started) below. The areas give the engine their pages' entries now.
    exposeToQml(*engine_, controllers_);
    exposeToQml(*engine_, flags_.get());
    emit partsReady();
    step(QStringLiteral("constructControllers"));

    co_await applyWindowOptions();
    step(QStringLiteral("windowOptions"));
    step(QStringLiteral("windowInit"));

    // The icon with its widgets is made here, so that it ends with this object (above), before the
    // application; tests may have installed their own.
    if (!TrayIcon::installed()) {
        TrayIcon::install(TrayIcon::createDefault());
        trayIconMade_ = true;
    }
    startTrayMenu(window_, &services_->lifecycle, wiring_ ? wiring_->trayProxyActions() : TrayProxyActions{},
                  controllers_.app, controllers_.server, core_);
    step(QStringLiteral("trayMenu"));

    step(QStringLiteral("versionInfo"));
    registerAppControllerSet(registry(), controllers_);
    step(QStringLiteral("registerControllers"));
    step(QStringLiteral("lazyControllers"));
    registry().putShared<AppInfo>(&services_->appInfo);
    step(QStringLiteral("versionObject"));

    // 14: the window's root loader shows the no-internet page when a view fails to build.
    step(QStringLiteral("errorView"));

    ErrorReporter::Options options;
    ErrorReporter::configureErrorReporter(options, settings_, services_->appInfo);
    services_->errorReporter.start(options);
    step(QStringLiteral("errorReporter"));
    co_await runRootApp();
    step(QStringLiteral("rootApp"));
    co_return true;
}

// The scheduler of the home data lives beside the controllers it loads, writing the app-wide flags;
// what its runs ask was handed to it when it was made, what they tell goes out as its signals.
void AppStartup::joinRefreshScheduler() {
    RefreshScheduler* scheduler = scheduler_.get();
    // Its plan and traffic checks only ever disconnect: through the flags, as every such caller does.
    HomeFlags* flags = flags_.get();
    connect(scheduler, &RefreshScheduler::disconnectRequested, flags, [flags] {
        flags->startDisconnect(QStringLiteral("refresh: plan expired or traffic used up"));
    });
    // The server's translation map goes to the translations whenever it is loaded.
    AppController* app = controllers_.app;
    connect(app, &AppController::customTranslationsChanged, &services_->translations,
            [this, app] { services_->translations.setServerTranslations(app->customTranslations()); });
}

// From the core's start on, a request from outside to end (Ctrl+C, SIGTERM, the session's end)
// quits as the tray's Quit does: the Windows proxy cleared, the core stopped, exit code 0.
void AppStartup::listenForTerminationRequests() {
    terminationRequests_ = std::make_unique<TerminationRequests>();
    AppLifecycle* lifecycle = &services_->lifecycle;
    connect(terminationRequests_.get(), &TerminationRequests::requested, lifecycle, &AppLifecycle::quitApp);
    connect(lifecycle, &AppLifecycle::quitDone, terminationRequests_.get(),
            &TerminationRequests::quitFinished);
}

QCoro::Task<> AppStartup::initServices(bool& keepRunning) {
    co_await getPreferenceStore();
    // A gateway request that times out looks for a live backend address again, in the background.
    installApiRediscovery(apiClient_);
    step(QStringLiteral("preferences"));
    co_await releaseStartupPorts();
    step(QStringLiteral("releasePorts"));
    core_ = co_await registerCoreService(apiClient_, registry());
    services_->lifecycle.setCoreService(core_);
    keepRunning = core_ != nullptr;
    step(QStringLiteral("coreService"));
    if (!keepRunning) {
        logInfo(lcShell()) << "另一个实例正在运行，退出";
        co_return;
    }
    co_await registry().putAsync<LaunchAtLoginService>(
        [this] { return createLaunchAtLoginService(services_->appInfo); });
    step(QStringLiteral("launchAtLogin"));
}

QCoro::Task<> AppStartup::applyWindowOptions() {
    auto& info = services_->appInfo;
    info.setWindowHeight(windowHeightFor(ScreenInfo::get().primaryDisplayHeight(), info.windowHeight()));
    const WindowOptions options = buildWindowOptions(info.windowHeight());

    // The file itself, as the start compiled it ahead: a document that imports the module to name
    // it would be compiled here, on the UI thread, with the module's import.
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/KivoVPN/Main.qml")));
    QObject* object = component.create();
    window_ = qobject_cast<QQuickWindow*>(object);
    if (!window_) {
        logError(lcShell()) << "主窗口无法创建:" << component.errorString();
        delete object;
        co_return;
    }
    services_->lifecycle.setWindow(window_);
    // The window facility's ready-wait: options first, then onWindowReady on a later turn.
    QTimer::singleShot(0, this, [this, options] {
        if (!window_) return;
        applyWindowOptionsTo(window_, options);
        spawn(onWindowReady(), QStringLiteral("onWindowReady"));
    });
    co_return;
}

QCoro::Task<> AppStartup::onWindowReady() {
    auto* guard = new CloseToHide(window_);
    window_->installEventFilter(guard);
    services_->lifecycle.setWindow(window_, guard);
    const bool hide = (co_await getBoolPreference(pref::boot_window_hide)).value_or(false);
    if (!window_) co_return;
    if (hide) {
        window_->hide();
        services_->notifier.tellWindowKeptHidden();
    } else {
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    emit windowReady();
}

QCoro::Task<> AppStartup::runRootApp() {
    // The platform's preferred language picks the language file before the first page builds.
    co_await services_->translations.loadPreferredLanguage();
    if (window_) window_->setProperty("rootStarted", true);
    // The store was opened before there was a window to tell it in: a file that did not read was
    // moved aside, and the user would otherwise see only a first start.
    const QString aside = (co_await getPreferenceStore())->lastQuarantinePath();
    if (aside.isEmpty()) co_return;
    const QString where = QDir::toNativeSeparators(aside);
    QString text = translate(QStringLiteral("preferences_set_aside"));
    // Without a language file the key stands alone: the place still follows it.
    text = text.contains(QLatin1String("{path}")) ? text.replace(QLatin1String("{path}"), where)
                                                  : text + u' ' + where;
    showError(text);
}

int runClient(int argc, char** argv, StartupAreas& areas, const std::function<void(AppStartup&)>& watch) {
    installLogPolicy();
    selectGraphicsBackend();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("KivoVPN"));
    app.setOrganizationName(QStringLiteral("KivoVPN"));
    app.setQuitOnLastWindowClosed(false);

    QQmlApplicationEngine engine;
    AppStartup startup(&engine, areas.shellWiring());
    areas.attach(startup);
    app.setApplicationVersion(startup.services().appInfo.version());
    if (watch) watch(startup);
    auto start = [](AppStartup& s) -> QCoro::Task<> {
        bool running = false;
        // A failure here ends the process before the user could see anything: it is told on
        // standard error and in a log file, and reported at the next start.
        QString failure;
        try {
            running = co_await s.run();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (!failure.isNull()) {
            reportStartupFailure(failure, s.services().errorReporter);
            QCoreApplication::exit(1);
            co_return;
        }
        if (!running) QCoreApplication::exit(0);
    };
    // Started from the running loop, so that an early exit() is not lost before exec().
    QTimer::singleShot(0, &app, [&] { spawn(start(startup), QStringLiteral("startup")); });
    return app.exec();
}

} // namespace kivo
