#include "shell/Startup.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/ApiDiscovery.h"
#include "data/ControllerRegistry.h"
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "engine/EngineStartup.h"
#include "platform/Screen.h"
#include "shell/AppInfo.h"
#include "shell/ErrorReporter.h"
#include "shell/LaunchAtLoginService.h"
#include "shell/ShellSeams.h"
#include "shell/Translations.h"
#include "shell/WindowOptions.h"
#include "shell/kit/Messages.h"

#include <QApplication>
#include <QCoroSignal>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

namespace kivo {
namespace {
// Turns a close request of the window into a hide: the program lives on in the tray and ends only
// through its quit actions.
class CloseToHide : public QObject {
public:
    using QObject::QObject;
    bool enabled = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (enabled && event->type() == QEvent::Close) {
            event->ignore();
            if (auto* w = qobject_cast<QWindow*>(watched)) w->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    // Where the app's module lives inside the binary (Qt 6.4 does not search it by default).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void installShellServices() {
    installMessageSink(&Messages::instance());
    installTranslator(&Translations::instance());
    installErrorSink(&ErrorReporter::instance());
}

AppStartup::AppStartup(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) {
    prepareQmlEngine(*engine_);
    installShellServices();
}

QCoro::Task<bool> AppStartup::run() {
    // 1-4: fonts ship with the program (no run-time downloads), the toolkit is up, typography,
    // orientation (portrait is the only layout of a desktop window; nothing to ask the system).
    step(QStringLiteral("fonts"));
    step(QStringLiteral("toolkit"));
    setupTypography();
    step(QStringLiteral("typography"));
    step(QStringLiteral("orientation"));

    bool keepRunning = true;
    co_await initServices(keepRunning);
    if (!keepRunning) co_return false;

    controllers_ = constructAppControllerSet();
    step(QStringLiteral("constructControllers"));

    co_await applyWindowOptions();
    step(QStringLiteral("windowOptions"));
    step(QStringLiteral("windowInit"));

    startTrayMenu();
    step(QStringLiteral("trayMenu"));

    step(QStringLiteral("versionInfo"));
    registerAppControllerSet(controllers_);
    registerRefreshScheduler();
    step(QStringLiteral("registerControllers"));
    registerLazyPageControllers();
    step(QStringLiteral("lazyControllers"));
    registry().putShared<AppInfo>(&AppInfo::instance());
    step(QStringLiteral("versionObject"));

    // 14: the window's root loader shows the no-internet page when a view fails to build.
    step(QStringLiteral("errorView"));

    ErrorReporter::Options options;
    ErrorReporter::configureErrorReporter(options);
    ErrorReporter::instance().start(options);
    step(QStringLiteral("errorReporter"));
    co_await runRootApp();
    step(QStringLiteral("rootApp"));
    co_return true;
}

// The scheduler of the home data lives beside the controllers it loads; the areas above the shell
// fill their hooks when they start (the home controller its flags and the disconnect, the pages
// their refreshes).
void AppStartup::registerRefreshScheduler() {
    auto* scheduler = registry().put(new RefreshScheduler(controllers_));
    fillEngineRefreshHooks(scheduler->hooks());
    // The server's translation map goes to the translations whenever it is loaded.
    AppController* app = controllers_.app;
    connect(app, &AppController::customTranslationsChanged, &Translations::instance(),
            [app] { Translations::instance().setServerTranslations(app->customTranslations()); });
}

QCoro::Task<> AppStartup::initServices(bool& keepRunning) {
    co_await getPreferenceStore();
    // A gateway request that times out looks for a live backend address again, in the background.
    installApiRediscovery();
    step(QStringLiteral("preferences"));
    co_await releaseStartupPorts();
    step(QStringLiteral("releasePorts"));
    keepRunning = co_await registerCoreService();
    step(QStringLiteral("coreService"));
    if (!keepRunning) {
        logInfo(lcShell()) << "另一个实例正在运行，退出";
        co_return;
    }
    co_await registry().putAsync<LaunchAtLoginService>([] { return createLaunchAtLoginService(); });
    step(QStringLiteral("launchAtLogin"));
}

QCoro::Task<> AppStartup::applyWindowOptions() {
    auto& info = AppInfo::instance();
    info.setWindowHeight(windowHeightFor(ScreenInfo::get().primaryDisplayHeight(), info.windowHeight()));
    const WindowOptions options = buildWindowOptions(info.windowHeight());

    QQmlComponent component(engine_);
    component.setData("import KivoVPN\nMain {}\n", QUrl());
    QObject* object = component.create();
    window_ = qobject_cast<QQuickWindow*>(object);
    if (!window_) {
        logError(lcShell()) << "主窗口无法创建:" << component.errorString();
        delete object;
        co_return;
    }
    AppLifecycle::instance().setWindow(window_);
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
    window_->setProperty("closeGuard", QVariant::fromValue<QObject*>(guard));
    const bool hide = (co_await getBoolPreference(QString::fromLatin1(pref::boot_window_hide))).value_or(false);
    if (!window_) co_return;
    if (hide) {
        window_->hide();
    } else {
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    emit windowReady();
}

QCoro::Task<> AppStartup::runRootApp() {
    // The platform's preferred language picks the language file before the first page builds.
    co_await Translations::instance().loadPreferredLanguage();
    if (window_) window_->setProperty("rootStarted", true);
}

// ---- quit actions ----

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle* l = new AppLifecycle;
    return *l;
}


QCoro::Task<> AppLifecycle::quitAppTask() {
    if (window_) {
        if (auto* guard = window_->property("closeGuard").value<QObject*>()) static_cast<CloseToHide*>(guard)->enabled = false;
        window_->close();
    }
    try {
        co_await stopCoreService();
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "停止核心失败，仍然退出:" << e.what();
    }
    flushPreferencesNow();
    QCoreApplication::exit(0);
}

void AppLifecycle::quitApp() { spawn(quitAppTask(), QStringLiteral("quitApp")); }

void AppLifecycle::quitNow() {
    flushPreferencesNow();
    QCoreApplication::exit(0);
}

int runClient(int argc, char** argv) {
    installLogPolicy();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("KivoVPN"));
    app.setOrganizationName(QStringLiteral("KivoVPN"));
    app.setApplicationVersion(AppInfo::instance().version());
    app.setQuitOnLastWindowClosed(false);

    QQmlApplicationEngine engine;
    AppStartup startup(&engine);
    auto start = [](AppStartup& s) -> QCoro::Task<> {
        bool running = false;
        try {
            running = co_await s.run();
        } catch (const std::exception& e) {
            logError(lcShell()) << "启动失败:" << redactText(QString::fromUtf8(e.what()));
            ErrorReporter::instance().captureError(QString::fromUtf8(e.what()), QStringLiteral("startup"));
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
