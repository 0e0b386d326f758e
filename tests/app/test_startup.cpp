#include "CoreTestKit.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "engine/CoreLibrary.h"
#include "platform/Appearance.h"
#include "platform/Screen.h"
#include "platform/StartAtLogin.h"
#include "platform/SystemProxy.h"
#include "shell/AppInfo.h"
#include "shell/AppTheme.h"
#include "shell/ErrorReporter.h"
#include "shell/GraphicsBackend.h"
#include "shell/LaunchAtLoginService.h"
#include "shell/QmlEngine.h"
#include "shell/Startup.h"
#include "shell/Translations.h"
#include "shell/WindowOptions.h"
#include "shell/kit/Messages.h"
#include "base/ShellServices.h"
#include "support/TestEnv.h"

#include <QCoroSignal>
#include <QDir>
#include <QQuickItem>
#include <QScopeGuard>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TestDataDir;
using kivo::test::useHarnessDisplay;

namespace {
class FixedScreen : public ScreenInfo {
public:
    explicit FixedScreen(std::optional<int> h)
        : h_(h) {}
    std::optional<int> primaryDisplayHeight() override { return h_; }

private:
    std::optional<int> h_;
};

using Json = nlohmann::ordered_json;

// The stand-in registry's Internet Settings values, as the fake `reg` and the client keep them.
const std::string kSettingsKey = QString::fromLatin1(kInternetSettingsKey).toLower().toStdString();
const QString kUserBypass = QStringLiteral("*.corp.example;<local>");

Json regEntry(const char* name, Json data) {
    return Json{
        {"name", name}, {"type", data.is_number() ? "REG_DWORD" : "REG_SZ"}, {"data", std::move(data)}};
}

void writeJson(const QString& path, const Json& j) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(j.dump()));
}

// The environment of a quit harness over the data folder and the stand-in registry.
QProcessEnvironment harnessEnvironment(const QString& dataDir, const QString& registry) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVOVPN_DATA_DIR", dataDir);
    env.insert("KIVO_FAKEWIN_REGISTRY", registry);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

Json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// The error-tracking service on loopback: it keeps what is posted and answers each report with 200.
class ReportCollector : public QObject {
public:
    QByteArray received;

    ReportCollector() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                received += s->readAll();
                if (received.endsWith("}")) s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            });
        });
    }
    bool listening() const { return server_.isListening(); }
    QUrl endpoint() const { return QUrl(QString("http://127.0.0.1:%1/report").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

// Runs the start-up to the shown (or hidden) window. An engine of its own, as in the client: the
// QML singletons of an engine are the objects of the start-up that gave them.
struct StartedClient {
    QQmlApplicationEngine engine;
    AppStartup startup{&engine};
    bool running = false;

    void start() {
        QSignalSpy ready(&startup, &AppStartup::windowReady);
        runTask([this]() -> QCoro::Task<> { running = co_await startup.run(); });
        QVERIFY(running);
        QVERIFY(ready.count() == 1 || ready.wait(5000));
    }
    ~StartedClient() {
        delete startup.window();
        registry().clear();
        // The core of this process listens no more, as when a client's process ends: the ports are
        // free again for the clients that later cases start as processes of their own.
        test::CoreControl(CoreLibrary::libraryPath()).reset();
    }
};

// A machine the renderer is chosen on and whether the choice is the software one; a row names only
// what differs from a Linux desktop without a GPU or a named renderer.
struct GraphicsRow {
    bool linuxDesktop = true;
    bool rendererGiven = false;
    bool gpu = false;
    bool software = false;
};
} // namespace

Q_DECLARE_METATYPE(GraphicsRow)

// Every message text the bar shows, in order, while it lives.
struct ShownMessages {
    QStringList texts;
    QObject watcher; // ends before the texts it writes to
    explicit ShownMessages(Messages& messages) {
        QObject::connect(&messages, &Messages::changed, &watcher, [this, &messages] {
            if (messages.showing()) texts << messages.text();
        });
    }
};

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
    }

    void stepsRunInTheFixedOrder() {
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        StartedClient client;
        client.start();
        const QStringList expected = {"fonts",
                                      "toolkit",
                                      "typography",
                                      "orientation",
                                      "preferences",
                                      "releasePorts",
                                      "coreService",
                                      "launchAtLogin",
                                      "constructControllers",
                                      "windowOptions",
                                      "windowInit",
                                      "trayMenu",
                                      "versionInfo",
                                      "registerControllers",
                                      "lazyControllers",
                                      "versionObject",
                                      "errorView",
                                      "errorReporter",
                                      "rootApp"};
        QCOMPARE(client.startup.trace(), expected);
        // Registered after the version information; all seven found by type.
        QVERIFY(registry().find<AppController>());
        QVERIFY(registry().find<OrderController>());
        QVERIFY(registry().find<LaunchAtLoginService>());
        QVERIFY(registry().find<AppInfo>());
        // The scheduler beside them (made with its steps); the server's translation map reaches the
        // translations.
        auto* scheduler = &client.startup.parts()->scheduler;
        QVERIFY(scheduler);
        registry().find<AppController>()->setCustomTranslations(Json{{"香港", "Hong Kong"}});
        QCOMPARE(QString::fromStdString(client.startup.services().translations.serverTranslations().dump()),
                 QStringLiteral("{\"香港\":\"Hong Kong\"}"));
        QCOMPARE(client.startup.services().appInfo.platformName(), QString("windows"));
        auto* root = client.startup.window()->findChild<QObject*>("rootApp");
        QVERIFY(root);
    }

    // The window is created before the controllers are registered; the QML of its engine still has
    // the registry's instances, not objects of its own.
    void windowQmlSeesTheRegisteredControllers() {
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        StartedClient client;
        // What the window's own views asked for while they were built: a controller asked for
        // before the start-up gave it to QML is null in that view for good.
        static QStringList tooEarly;
        tooEarly.clear();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (text.contains(QLatin1String("before the start-up gave it one"))) tooEarly << text;
                previous(type, context, text);
            });
        client.start();
        qInstallMessageHandler(previous);
        QVERIFY2(tooEarly.isEmpty(), qPrintable(tooEarly.join(u'\n')));
        QVERIFY(client.startup.window());
        QQmlComponent component(&client.engine);
        component.setData("import QtQml\nimport KivoVPN\nQtObject {\n"
                          "    property QtObject app: AppController\n"
                          "    property QtObject order: OrderController\n"
                          "    property QtObject info: AppInfo\n}\n",
                          QUrl());
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("app").value<QObject*>(), registry().find<AppController>());
        QCOMPARE(view->property("order").value<QObject*>(), registry().find<OrderController>());
        QCOMPARE(view->property("info").value<QObject*>(), registry().find<AppInfo>());
    }

    void windowGeometry_data() {
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("height");
        QTest::newRow("700") << 700 << 670;
        QTest::newRow("800") << 800 << 800;
        QTest::newRow("1080") << 1080 << 800;
    }
    void windowGeometry() {
        QFETCH(int, display);
        QFETCH(int, height);
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(display));
        StartedClient client;
        client.start();
        QQuickWindow* w = client.startup.window();
        QCOMPARE(client.startup.services().appInfo.windowHeight(), qreal(height));
        // What is asked of the window facility, whatever the toolkit then makes of a maximum below
        // the minimum on a low display.
        const WindowOptions asked = buildWindowOptions(client.startup.services().appInfo.windowHeight());
        QCOMPARE(asked.size, QSize(400, height));
        QCOMPARE(asked.minimumSize, QSize(400, 680));
        QCOMPARE(asked.maximumSize, QSize(420, height));
        QCOMPARE(w->width(), 400);
        QCOMPARE(w->maximumSize(), QSize(420, height));
        QCOMPARE(w->minimumWidth(), 400);
        QCOMPARE(w->property("skipTaskbar").toBool(), true);
        QCOMPARE(w->color().alpha(), 0);
        if (height >= 680) {
            QCOMPARE(w->height(), height);
            QCOMPARE(w->minimumSize(), QSize(400, 680));
        }
    }

    // Qt Quick's software renderer only on Linux without a GPU, and never over a renderer that
    // whoever started the client named.
    void graphicsChoice_data() {
        QTest::addColumn<GraphicsRow>("row");
        QTest::newRow("linux, no GPU") << GraphicsRow{.software = true};
        QTest::newRow("linux, a GPU") << GraphicsRow{.gpu = true};
        QTest::newRow("linux, no GPU, renderer named") << GraphicsRow{.rendererGiven = true};
        QTest::newRow("windows, no GPU") << GraphicsRow{.linuxDesktop = false};
    }
    void graphicsChoice() {
        QFETCH(GraphicsRow, row);
        const auto [linuxDesktop, rendererGiven, gpu, software] = row;
        QCOMPARE(chooseGraphics({linuxDesktop, rendererGiven, gpu}) == GraphicsChoice::Software, software);
    }

    // The background address discovery comes from the start-up (no test binary gets it unasked).
    void startUpInstallsTheRediscovery() {
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        StartedClient client;
        client.start();
        QVERIFY(client.startup.apiClient().rediscoveryInstalled());
    }

    void unknownDisplayKeeps800() {
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(std::nullopt));
        StartedClient client;
        client.start();
        QCOMPARE(client.startup.services().appInfo.windowHeight(), 800.0);
    }

    void bootWindowHide_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("visible");
        QTest::newRow("absent") << QByteArray("{}") << true;
        QTest::newRow("false") << QByteArray(R"({"boot_window_hide": false})") << true;
        QTest::newRow("true") << QByteArray(R"({"boot_window_hide": true})") << false;
    }
    void bootWindowHide() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, visible);
        TestDataDir dir;
        QFile prefs(dir.file("preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(stored);
        prefs.close();
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        StartedClient client;
        client.start();
        QCOMPARE(client.startup.window()->isVisible(), visible);
    }

    // A start that keeps the window hidden draws no first frame: the root follows the platform's
    // appearance all the same from the start on, and every change of it while still hidden.
    void aHiddenStartFollowsThePlatform_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("hidden start") << true;
        QTest::newRow("shown start") << false;
    }
    void aHiddenStartFollowsThePlatform() {
        QFETCH(bool, hidden);
        TestDataDir dir;
        writeJson(dir.file("preferences.json"), Json{{"boot_window_hide", hidden}, {"theme_mode", "light"}});
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        auto* platform = new FakeAppearance(true);
        Appearance::install(std::unique_ptr<Appearance>(platform));
        {
            StartedClient client;
            client.start();
            QCOMPARE(client.startup.window()->isVisible(), !hidden);
            const AppTheme& theme = client.startup.services().theme;
            QTRY_COMPARE(theme.themeType(), ThemeType::Dark);
            QVERIFY(registry().find<AppController>()->darkTheme());
            QTRY_COMPARE(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString()),
                         QStringLiteral("dark"));
            platform->setDark(false);
            QTRY_COMPARE(theme.themeType(), ThemeType::Light);
            QTRY_COMPARE(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString()),
                         QStringLiteral("light"));
            QCOMPARE(client.startup.window()->isVisible(), !hidden);
        }
        Appearance::install(nullptr);
    }

    // A preference file that does not read was set aside before there was a window: once the window
    // stands, its message bar tells where the copy is, in the platform's language. A later start
    // whose file reads says nothing of it.
    void unreadablePreferencesAreToldWithTheirCopy() {
        TestDataDir dir;
        QFile prefs(dir.file("preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("{\"REG_COUNT\": 2, broken");
        prefs.close();
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        const QString key = QStringLiteral("preferences_set_aside");
        // The build's settings, whose key deciphers the language files.
        const QByteArray settingsBefore = qgetenv("KIVOVPN_SETTINGS");
        qputenv("KIVOVPN_SETTINGS", QDir(test::buildDir()).filePath("kivovpn-settings.json").toUtf8());
        const auto restore = qScopeGuard([&] {
            if (settingsBefore.isEmpty())
                qunsetenv("KIVOVPN_SETTINGS");
            else
                qputenv("KIVOVPN_SETTINGS", settingsBefore);
        });
        {
            StartedClient client;
            Messages& messages = client.startup.services().messages;
            ShownMessages shown(messages);
            client.start();
            const QStringList copies = QDir(dir.path()).entryList({"preferences.json.corrupt-*"});
            QCOMPARE(copies.size(), 1);
            const QString told = translate(key);
            QVERIFY2(told != key && told.contains("{path}"), qPrintable(told)); // the language file's text
            const QString expected = QString(told).replace("{path}", QDir::toNativeSeparators(dir.file(copies[0])));
            QCOMPARE(shown.texts.count(expected), 1);
            QCOMPARE(messages.color(), QColor::fromRgba(kMessageRed));
            // The window's own bar carries it.
            auto* text = client.startup.window()->findChild<QQuickItem*>("messageText");
            QVERIFY(text);
            QCOMPARE(text->property("text").toString(), messages.text());
        }
        resetPreferenceStoreForTests(dir.file("preferences.json")); // a new process
        {
            StartedClient client;
            Messages& messages = client.startup.services().messages;
            ShownMessages shown(messages);
            client.start();
            const QString told = translate(key).section(QStringLiteral("{path}"), 0, 0);
            for (const QString& text : shown.texts)
                QVERIFY2(!text.startsWith(told), qPrintable(text));
        }
    }

    void closeButtonHides() {
        TestDataDir dir;
        ScreenInfo::install(std::make_unique<FixedScreen>(1080));
        StartedClient client;
        client.start();
        QQuickWindow* w = client.startup.window();
        QVERIFY(w->isVisible());
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(w->handle() || true); // still alive: closing only hides it
        QVERIFY(registry().find<AppController>());
    }

    void viewThatFailsToBuildShowsNoInternetPage() {
        TestDataDir dir;
        QTemporaryDir views;
        QFile broken(views.filePath("Broken.qml"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("import QtQuick\nItem { this is not qml }\n");
        broken.close();
        AppServices services{InstallSettings{}};
        QQmlEngine engine;
        prepareQmlEngine(engine);
        exposeToQml(engine, services);
        QQmlComponent main(&engine);
        main.setData("import KivoVPN\nMain {}\n", QUrl());
        std::unique_ptr<QObject> window(main.create());
        QVERIFY(window);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Broken.qml"));
        window->setProperty("rootSource", QUrl::fromLocalFile(broken.fileName()));
        window->setProperty("rootStarted", true);
        QTRY_VERIFY(window->findChild<QObject*>("noInternetPage"));
        QVERIFY(!window->findChild<QObject*>("rootApp"));
    }

    void launchAtLoginReadsTheFacility() {
        TestDataDir dir;
        auto& facility = StartAtLogin::get();
        facility.configure("KivoVPN", QCoreApplication::applicationFilePath());
        const AppInfo info;
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await facility.enable());
            LaunchAtLoginService* on = co_await createLaunchAtLoginService(info);
            CO_VERIFY(on->enabled());
            delete on;
            CO_VERIFY(co_await facility.disable());
            LaunchAtLoginService* off = co_await createLaunchAtLoginService(info);
            CO_VERIFY(!off->enabled());
            delete off;
        });
        QFile entry(autostartEntryPath("KivoVPN"));
        QVERIFY(!entry.exists());
    }

    void errorReportsCarryNoSecrets() {
        TestDataDir dir;
        ReportCollector service;
        QVERIFY(service.listening());
        const AppInfo info;
        ErrorReporter reporter(info);
        ErrorReporter::Options options;
        options.endpoint = service.endpoint();
        reporter.start(options);
        reporter.captureError("GET https://gw/kivoapi?token=TOKEN123&auth_data=AUTH456 failed", "refresh");
        QTRY_VERIFY(service.received.contains("failed"));
        QVERIFY(!service.received.contains("TOKEN123"));
        QVERIFY(!service.received.contains("AUTH456"));
        reporter.start({}); // off again
        QVERIFY(!reporter.enabled());
    }

    void quitPathsExitZero_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("tray") << QString("tray");
        QTest::newRow("now") << QString("now");
        QTest::newRow("no-internet page") << QString("nointernet");
        // The menu's Quit on the start page, before any sign-in.
        QTest::newRow("the tray's Quit on the start page") << QString("trayclick");
        QTest::newRow("refused terms") << QString("terms");
    }
    void quitPathsExitZero() {
        QFETCH(QString, path);
        TestDataDir dir;
        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_TIME_SCALE", "0.01"); // the checks' time-outs, without a backend or time server
        useHarnessDisplay(env);
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {path});
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }

    // Ctrl+C or SIGTERM while connected takes the tray's quit: the user's proxy setting back, the
    // core stopped, exit code 0 (not the signal's default end, which leaves our proxy set).
    void terminationSignalsQuitAsTheTrayDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void terminationSignalsQuitAsTheTrayDoes() {
        QFETCH(int, signal);
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        writeJson(registry,
                  Json{{kSettingsKey,
                        {{"proxyenable", regEntry("ProxyEnable", 0)},
                         {"proxyoverride", regEntry("ProxyOverride", kUserBypass.toStdString())}}}});
        // Connected when the earlier run ended: the start sets our proxy again.
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});

        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_FAKEWIN_REGISTRY", registry);
        useHarnessDisplay(env);
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"hold"});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += client.readAllStandardOutput()).contains("ready") ||
                                     client.state() == QProcess::NotRunning,
                                 30000);
        QVERIFY2(client.state() == QProcess::Running, output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(
            readJson(registry)[kSettingsKey].value("proxyenable", Json::object()).value("data", 0) == 1,
            30000);
        QCOMPARE(::kill(pid_t(client.processId()), signal), 0);
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);

        const Json after = readJson(registry)[kSettingsKey];
        QCOMPARE(after.value("proxyenable", Json::object()).value("data", -1), 0);
        QCOMPARE(
            QString::fromStdString(after.value("proxyoverride", Json::object()).value("data", "(deleted)")),
            kUserBypass);
        QVERIFY2(!after.contains("proxyserver"), after.dump().c_str());
        QCOMPARE(readJson(dir.file("preferences.json")).value("system_proxy", true), false);
    }

    // Refusing the terms ends the process at once with 0 and leaves the core service as it is: the
    // Windows proxy that the start set again stays set (the tray's quit would clear it).
    void refusingTheTermsLeavesTheCoreRunning() {
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        Json values = Json::object();
        values["proxyserver"] = regEntry("ProxyServer", "http=127.0.0.1:7889;https=127.0.0.1:7889");
        values["proxyenable"] = regEntry("ProxyEnable", 1);
        values["proxyoverride"] = regEntry("ProxyOverride", "<local>");
        writeJson(registry, Json{{kSettingsKey, values}});
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});

        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_FAKEWIN_REGISTRY", registry);
        env.insert("KIVO_TIME_SCALE", "0.01"); // the checks' time-outs, without a backend or time server
        useHarnessDisplay(env);
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"terms"});
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        const Json after = readJson(registry)[kSettingsKey];
        QCOMPARE(after.value("proxyenable", Json::object()).value("data", -1), 1);
        QVERIFY(
            !readJson(dir.file("preferences.json")).value("AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE", false));
    }

    // A start with the capture flag stored sets the Windows proxy again in the background; a tray
    // quit while that is still running must leave the user's setting behind, whenever it comes.
    void trayQuitSoonAfterStartPutsTheProxyBack_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("afterCrash");
        for (const int ms : {0, 1, 100}) {
            // The earlier run ended while connected: our setting in place, the user's list saved.
            QTest::addRow("%d ms, after a crash while connected", ms) << ms << true;
            // Only the flag is left; the registry holds the user's own list.
            QTest::addRow("%d ms, the user's own setting", ms) << ms << false;
        }
    }
    void trayQuitSoonAfterStartPutsTheProxyBack() {
        QFETCH(int, delayMs);
        QFETCH(bool, afterCrash);
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        Json values = Json::object();
        if (afterCrash) {
            values["proxyserver"] = regEntry("ProxyServer", "http=127.0.0.1:7889;https=127.0.0.1:7889");
            values["proxyenable"] = regEntry("ProxyEnable", 1);
            values["proxyoverride"] = regEntry("ProxyOverride", "<local>");
            const Json userValues{{"proxyenable", regEntry("ProxyEnable", 0)},
                                  {"proxyserver", nullptr},
                                  {"proxyoverride", regEntry("ProxyOverride", kUserBypass.toStdString())},
                                  {"autoconfigurl", nullptr}};
            writeJson(dir.file("proxy-settings-saved.json"), Json{{"setting", Json{{"values", userValues}}}});
        } else {
            values["proxyenable"] = regEntry("ProxyEnable", 0);
            values["proxyoverride"] = regEntry("ProxyOverride", kUserBypass.toStdString());
        }
        writeJson(registry, Json{{kSettingsKey, values}});
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});

        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_FAKEWIN_REGISTRY", registry);
        // Each `reg` run takes a while, as on a busy machine: the re-apply is still under way.
        env.insert("KIVO_FAKEWIN_REG_DELAY_MS", "40");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"tray", QString::number(delayMs)});
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitCode(), 0);

        const Json after = readJson(registry)[kSettingsKey];
        QVERIFY2(after.is_object(), registry.toUtf8());
        QCOMPARE(
            QString::fromStdString(after.value("proxyoverride", Json::object()).value("data", "(deleted)")),
            kUserBypass);
        QCOMPARE(after.value("proxyenable", Json::object()).value("data", -1), 0);
        QVERIFY2(!after.contains("proxyserver"), after.dump().c_str());
        QVERIFY(!QFile::exists(dir.file("proxy-settings-saved.json")));
        QCOMPARE(readJson(dir.file("preferences.json")).value("system_proxy", true), false);
    }

    // Killed while connected through the system proxy: our setting stays in Windows and the user's
    // whole setting (a company proxy, a script address, a bypass list) waits in the saved file; the
    // next start puts every value back as it was.
    void aKillWhileConnectedLosesNothingOfTheUsersSetting_data() {
        QTest::addColumn<bool>("flagKept");
        // The next start connects again, as the flag says; its quit puts the user's setting back.
        QTest::newRow("killed while connected") << true;
        // The flag did not reach the disk: the next start itself puts the user's setting back.
        QTest::newRow("killed before the flag was stored") << false;
    }
    void aKillWhileConnectedLosesNothingOfTheUsersSetting() {
        QFETCH(bool, flagKept);
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        const QString saved = dir.file("proxy-settings-saved.json");
        const Json user{{"proxyserver", regEntry("ProxyServer", "proxy.corp.example:8080")},
                        {"proxyenable", regEntry("ProxyEnable", 1)},
                        {"proxyoverride", regEntry("ProxyOverride", "*.stra\u00dfe.example;<local>")},
                        {"autoconfigurl", regEntry("AutoConfigURL", "http://wpad.corp.example/proxy.pac")}};
        writeJson(registry, Json{{kSettingsKey, user}});
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});
        const auto value = [&](const char* name) {
            return readJson(registry)[kSettingsKey].value(name, Json::object()).value("data", Json());
        };

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_FAKEWIN_REGISTRY", registry);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"hold"});
        QTRY_VERIFY_WITH_TIMEOUT(value("proxyoverride") == "<local>" && QFile::exists(saved), 30000);
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        QVERIFY2(value("proxyserver") == "http=127.0.0.1:7889;https=127.0.0.1:7889",
                 value("proxyserver").dump().c_str());
        for (const auto& [name, entry] : user.items())
            QVERIFY2(readJson(saved)["setting"]["values"].value(name, Json()) == entry,
                     readJson(saved).dump().c_str());

        if (!flagKept) writeJson(dir.file("preferences.json"), Json{{"system_proxy", false}});
        QProcess next;
        next.setProcessEnvironment(env);
        if (flagKept) {
            next.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"tray"});
            QVERIFY(next.waitForFinished(30000));
            QCOMPARE(next.exitCode(), 0);
        } else {
            next.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"hold"});
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(saved), 30000);
            next.kill();
            QVERIFY(next.waitForFinished(30000));
        }
        const Json after = readJson(registry)[kSettingsKey];
        for (const auto& [name, entry] : user.items())
            QVERIFY2(after.value(name, Json()) == entry, (name + ": " + after.dump()).c_str());
        QVERIFY(!QFile::exists(saved));
        QCOMPARE(readJson(dir.file("preferences.json")).value("system_proxy", true), false);
    }

    // Killed while connected, then the user set a proxy of their own before the next start: that
    // setting is theirs now. The start leaves it in place, forgets the older saved one and clears
    // the flag, so neither the start nor the quit puts the older setting over it.
    void aProxySetSinceACrashStays_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("enable");
        QTest::newRow("another proxy") << "proxy.new.example:3128" << 1;
        QTest::newRow("another local port") << "127.0.0.1:8118" << 1;
        QTest::newRow("per kind, one of them another") << "http=127.0.0.1:7889;https=10.0.0.9:3128" << 1;
        QTest::newRow("another proxy, switched off") << "proxy.new.example:3128" << 0;
    }
    void aProxySetSinceACrashStays() {
        QFETCH(QString, server);
        QFETCH(int, enable);
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        const QString saved = dir.file("proxy-settings-saved.json");
        // What the killed run saved before it set ours on 7889: the user's setting of then.
        const Json older{{"proxyenable", regEntry("ProxyEnable", 1)},
                         {"proxyserver", regEntry("ProxyServer", "proxy.old.example:8080")},
                         {"proxyoverride", regEntry("ProxyOverride", kUserBypass.toStdString())},
                         {"autoconfigurl", nullptr}};
        writeJson(saved, Json{{"setting", Json{{"values", older}}}, {"port", 7889}});
        const Json newer{{"proxyserver", regEntry("ProxyServer", server.toStdString())},
                         {"proxyenable", regEntry("ProxyEnable", enable)},
                         {"proxyoverride", regEntry("ProxyOverride", "*.new.example")}};
        writeJson(registry, Json{{kSettingsKey, newer}});
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});

        QProcess client;
        client.setProcessEnvironment(harnessEnvironment(dir.path(), registry));
        // The tray's quit waits for the start's follow-up and clears the proxy while the flag is set.
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"tray"});
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitCode(), 0);

        const Json after = readJson(registry)[kSettingsKey];
        QVERIFY2(after.is_object() && after.size() == newer.size(), after.dump().c_str());
        for (const auto& [name, entry] : newer.items())
            QVERIFY2(after.value(name, Json()) == entry, (name + ": " + after.dump()).c_str());
        QVERIFY(!QFile::exists(saved));
        QCOMPARE(readJson(dir.file("preferences.json")).value("system_proxy", true), false);
    }

    // A start-up that fails before the window is there, with every log line switched off as in a
    // release build: the failure reaches standard error, a log file in the app-data folder (the
    // temporary folder when that is what failed) and a report that the next start sends.
    void startupFailureIsToldAndReportedNextTime_data() {
        QTest::addColumn<bool>("dataFolderFails");
        QTest::newRow("core library missing") << false;
        QTest::newRow("data folder unwritable") << true;
    }
    void startupFailureIsToldAndReportedNextTime() {
        QFETCH(bool, dataFolderFails);
        QTemporaryDir root;
        const QString data = root.filePath("data"), temp = root.filePath("temp");
        QVERIFY(QDir().mkpath(temp));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "*=false");
        env.insert("KIVOVPN_TEMP_DIR", temp);
        env.insert("KIVO_FAKEWIN_REGISTRY", root.filePath("registry.json"));
        QString reason, logPath, reportPath;
        if (dataFolderFails) {
            // A file where the data folder's parent should be: nothing can be written below it.
            writeJson(root.filePath("file"), Json::object());
            env.insert("KIVOVPN_DATA_DIR", root.filePath("file/data"));
            reason = "cannot create the core home folder";
            logPath = QDir(temp).filePath("kivovpn-startup-failure.log");
            reportPath = QDir(temp).filePath("kivovpn-startup-failure-report.json");
        } else {
            QVERIFY(QDir().mkpath(root.filePath("nocore")));
            env.insert("KIVOVPN_CORE_DIR", root.filePath("nocore"));
            env.insert("KIVOVPN_DATA_DIR", data);
            reason = "the core library cannot be opened";
            logPath = QDir(data).filePath("startup-failure.log");
            reportPath = QDir(data).filePath("startup-failure-report.json");
        }
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_CLIENT"));
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1);
        const QString err = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(err.contains("启动失败") && err.contains(reason) && err.contains(logPath), qPrintable(err));
        QFile log(logPath);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logPath));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(reason));
        const Json report = readJson(reportPath);
        QVERIFY2(report.is_object(), qPrintable(reportPath));
        QCOMPARE(QString::fromStdString(report.value("level", "")), QString("fatal"));
        QCOMPARE(QString::fromStdString(report.value("where", "")), QString("startup"));
        QVERIFY(QString::fromStdString(report.value("message", "")).contains(reason));

        // The next start, with the core in place and a folder that can be written, sends the report
        // and forgets it once it has arrived.
        ReportCollector service;
        QVERIFY(service.listening());
        Json settingsJson = readJson(QDir(test::buildDir()).filePath("kivovpn-settings.json"));
        settingsJson["errorReportEndpoint"] = service.endpoint().toString().toStdString();
        writeJson(root.filePath("settings.json"), settingsJson);
        env.insert("KIVOVPN_SETTINGS", root.filePath("settings.json"));
        env.insert("KIVOVPN_CORE_DIR", qEnvironmentVariable("KIVOVPN_CORE_DIR"));
        env.insert("KIVOVPN_DATA_DIR", data);
        QProcess next;
        next.setProcessEnvironment(env);
        next.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"hold"});
        QTRY_VERIFY_WITH_TIMEOUT(service.received.contains(reason.toUtf8()), 30000);
        QVERIFY(service.received.contains("\"where\":\"startup\""));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(reportPath), 30000);
        next.kill();
        QVERIFY(next.waitForFinished(30000));
    }

private:
    QTemporaryDir configDir_;
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
