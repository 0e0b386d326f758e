/*
 * Sets up the store tests' shared world around a local DevBackend that serves the store fixture.
 * initTestCase loads the install settings, starts the backend, points an ApiClient at it and
 * parses the fixture once. init then builds fresh services, preferences, backend data,
 * controllers, scheduler, router and store pages for every test, and cleanup takes them down again
 * in an order where nothing outlives what it points to. The remaining helpers post to the
 * backend's control endpoints, read its request log, poll for conditions and load QML windows with
 * their own engine and page controllers, while RecordingMessages keeps each shown message's text
 * and whether it was green.
 */
#include "StoreTestKit.h"

#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "support/QmlDriver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <httplib.h>

namespace kivo::test {

void RecordingMessages::showMessage(const QString& text, const QColor& color) {
    // Only a colour equal to kMessageGreen marks the message green; every other colour is recorded
    // as not green.
    shown.append({text, color == QColor::fromRgba(kMessageGreen)});
}

QStringList RecordingMessages::texts() const {
    return textsSince(0);
}

// A start at or past the end gives an empty list.
QStringList RecordingMessages::textsSince(qsizetype from) const {
    QStringList out;
    for (qsizetype i = from; i < shown.size(); ++i)
        out << shown[i].text;
    return out;
}

void StoreWorld::initTestCase() {
    const QString settingsPath = buildDir() + QStringLiteral("/kivovpn-settings.json");
    const QString dataPath = sourceDir() + QStringLiteral("/tests/store/fixtures/store-backend.json");
    // The settings file is read before the backend is built from the same path. The API base URL
    // is then replaced with the backend's, and the test proxy is cleared so requests go straight
    // to the backend.
    QVERIFY(loadInstallSettingsFile(settingsPath, settings));
    backend = std::make_unique<DevBackend>(settingsPath, dataPath);
    QVERIFY(backend->isRunning());
    settings.apiBaseUrl = backend->url(QStringLiteral("/default/kivoapi"));
    settings.testHttpProxy.clear();
    client = std::make_unique<ApiClient>(settings);
    QFile file(dataPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    fixture = Json::parse(file.readAll().toStdString());
    // The time scale is set once and holds for the whole case.
    Clock::setTimeScale(kTimeScale);
}

void StoreWorld::init() {
    services = std::make_unique<AppServices>(settings);
    // The pages' fonts and text sizes, as at start-up.
    setupTypography(services->typography);
    installMessageSink(&messages);
    installTranslator(&translator);
    data = std::make_unique<TestDataDir>();
    // The token and auth-data preferences are written before the controllers are built on top of
    // them.
    runTask([]() -> QCoro::Task<> {
        co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("store-token"));
        co_await setStringPreference(QString::fromLatin1(pref::auth_data), QStringLiteral("store-auth"));
    });
    // The backend's state of every test: the fixture's users, orders and payment methods.
    for (const char* section : {"users", "orders", "paymentMethods", "plans"})
        setData(std::string("/") + section, fixture[section]);
    backend->reset();
    // Emptying the list makes texts() and textsSince() count only this test's messages.
    messages.shown.clear();

    // A fresh controller set on the shared client, with custom plans switched on, registered
    // before the scheduler is added to the same registry.
    controllers = constructAppControllerSet(*client);
    AppConfig config;
    config.custom_plan = true;
    controllers.app->setAppConfig(config);
    registerAppControllerSet(registry(), controllers);
    refreshSteps.setServers(controllers.server);
    homeFlags = std::make_unique<HomeFlags>(0);
    // home is a borrowed pointer to homeFlags, so cleanup clears it before homeFlags is released.
    home = homeFlags.get();
    scheduler = registry().put(new RefreshScheduler(controllers, client.get(), refreshSteps, home));
    supportChat = std::make_unique<SupportChat>(settings, services->openUrl, controllers.user);

    client->setTimeouts(kApiTimeout, kApiTimeout);
    navigator = std::make_unique<FakeNavigator>();
    // The router stack begins at /fullapp for every test.
    services->router.attach(navigator.get(), {"/fullapp", "/login", "/register", "/forgotpassword", "/",
                                              "/notification", "/buy", "/errorpage"});
    services->router.replaceAll(QStringLiteral("/fullapp"));
    // parts() dereferences the scheduler, support chat and home flags, so the store pages can only
    // be built after all three exist.
    storePages = std::make_unique<StorePages>(parts(), registry());
    refreshSteps.plans = storePages.get();
}

void StoreWorld::cleanup() {
    // The router detaches from the navigator, and refreshSteps drops its plans pointer, before the
    // objects they point to are deleted.
    services->router.detach(navigator.get());
    refreshSteps.plans = nullptr;
    storePages.reset();
    registry().clear();
    scheduler = nullptr;
    // Deleted controllers' late work ends before the next test.
    QTest::qWait(50);
    home = nullptr;
    homeFlags.reset();
    supportChat.reset();
    // A fixed time set by a test does not carry into the next one.
    Clock::setFixedNowMs(std::nullopt);
    backend->releaseHanging();
    navigator.reset();
    data.reset();
    services.reset();
    installMessageSink(&messages);
    installTranslator(&translator);
}

void StoreWorld::cleanupTestCase() {
    uninstallMessageSink(&messages);
    uninstallTranslator(&translator);
    backend.reset();
}

// Returns the "call" object of every logged request on exactly this path, in log order. Entries
// without a call are skipped.
Json StoreWorld::calls(const std::string& path) {
    Json out = Json::array();
    for (const Json& entry : backend->requestLog()) {
        if (!entry.contains("call") || entry["call"]["path"] != path) continue;
        out.push_back(entry["call"]);
    }
    return out;
}

void StoreWorld::changeOrder(const Json& change) {
    // Posts the change to the backend's order control endpoint. Anything other than a 200 reply
    // fails the test.
    httplib::Client client("127.0.0.1", backend->port());
    auto r = client.Post("/_control/order", change.dump(), "application/json");
    QVERIFY(r && r->status == 200);
}

void StoreWorld::setData(const std::string& pointer, const Json& value) {
    httplib::Client client("127.0.0.1", backend->port());
    // The value is written at the given JSON pointer in the backend's data.
    auto r = client.Post("/_control/data", Json{{"pointer", pointer}, {"value", value}}.dump(),
                         "application/json");
    QVERIFY(r && r->status == 200);
}

// Counts only sendEmailToUser calls whose email_type is PAYMENT_FAILED.
int StoreWorld::mailsSent() {
    int n = 0;
    for (const Json& call : calls("/api/v1/custom/sendEmailToUser"))
        if (call["body"]["email_type"] == "PAYMENT_FAILED") ++n;
    return n;
}

// Polls every 5 ms while processing events. A condition that is already true returns at once. If
// the deadline passes first, the result is false.
bool StoreWorld::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

QQuickItem* StoreWorld::findItem(QQuickItem* root, const QString& name) {
    return QmlDriver::findVisible(root, name);
}

QQuickItem* QmlWindow::page() const {
    // Returns null when there is no window or no item named "page".
    return window ? window->findChild<QQuickItem*>(QStringLiteral("page")) : nullptr;
}

// Each window gets its own engine and its own store and notices page controllers, separate from
// the world's storePages. The body goes inside a 400×800 Window whose visibility follows `shown`.
// The component's error text is kept, and the window may be null if creation fails.
QmlWindow StoreWorld::loadQml(const QString& body, bool shown) {
    QmlWindow out;
    out.engine = std::make_unique<QQmlEngine>();
    prepareQmlEngine(*out.engine);
    exposeToQml(*out.engine, *services);
    out.storePages = std::make_unique<StorePages>(parts(), registry());
    out.noticesPages = std::make_unique<NoticesPages>(parts(), registry());
    out.pages = std::make_unique<PageControllerChain>(
        std::initializer_list<PageControllers*>{out.storePages.get(), out.noticesPages.get()});
    exposeToQml(*out.engine, out.pages.get(), PageControllers::staticMetaObject);
    QQmlComponent component(out.engine.get());
    component.setData(
        QStringLiteral(
            "import QtQuick\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nimport KivoVPN.Store\nWindow { width: 400; height: 800; visible: %1\n%2\n}\n")
            .arg(shown ? QStringLiteral("true") : QStringLiteral("false"), body)
            .toUtf8(),
        QUrl());
    out.window.reset(component.create());
    out.error = component.errorString();
    return out;
}

StoreParts StoreWorld::parts() {
    // Valid only between init and cleanup, while the scheduler and support chat exist. The last
    // field is always null here.
    return {controllers, *services, *client, *scheduler, *supportChat, *homeFlags, nullptr};
}

QStringList StoreWorld::stack() const {
    return services->router.stack();
}

} // namespace kivo::test
