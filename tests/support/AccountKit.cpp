/*
 * Sets up what the account tests run on. AccountFlowEnv owns the app services, a dev backend
 * process, an ApiClient aimed at that backend and the registered app controllers, while beginCase
 * and endCase create and drop the per-case data folder, message log and navigator. The free
 * helpers filter the backend's request log and turn entries into comparable JSON or text.
 * AppWindow loads the app's Main QML into its own engine and drives it by objectName, waiting for
 * page moves to end before clicks.
 */
#include "support/AccountKit.h"

#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "support/FlowKit.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"

#include <QQmlComponent>
#include <QTest>

namespace kivo::test {
AccountFlowEnv::AccountFlowEnv()
    : services_(std::make_unique<AppServices>(InstallSettings{}))
    , backend_(std::make_unique<DevBackend>(devSettingsPath(), demoDataPath())) {
    registry().putShared<Router>(&services_->router);
    // The client takes its settings from devBackendSettings, so its base URL is this backend's;
    // backend_ is already started by the initializer list.
    client_ = std::make_unique<ApiClient>(devBackendSettings(*backend_));
    client_->setTimeouts(kApiTimeout, kApiTimeout);
    controllers_ = constructAppControllerSet(*client_);
    registerAppControllerSet(registry(), controllers_);
}

AccountFlowEnv::~AccountFlowEnv() {
    // endCase only resets pointers and the clock, so it does no harm after a test's own endCase.
    endCase();
}

bool AccountFlowEnv::isReady() const {
    return backend_->isRunning();
}

Router& AccountFlowEnv::router() const {
    return services_->router;
}

void AccountFlowEnv::beginCase(double timeScale) {
    // The folder is made before the store is awaited, so the store opens in this case's fresh
    // folder.
    data_ = std::make_unique<TestDataDir>();
    runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    messages_ = std::make_unique<MessageLog>(services_->messages);
    navigator_ = std::make_unique<TestNavigator>(services_->router);
    backend_->reset();
    Clock::setTimeScale(timeScale);
}

void AccountFlowEnv::endCase() {
    // The real clock scale comes back first; the case objects then go in the reverse of their
    // creation order.
    Clock::setTimeScale(1.0);
    navigator_.reset();
    messages_.reset();
    data_.reset();
}

nlohmann::ordered_json routeCalls(DevBackend& backend, const std::string& path) {
    auto out = nlohmann::ordered_json::array();
    // Entries without "call" are skipped; e.g. path "/x" keeps only entries whose call.path is
    // "/x", in log order.
    for (const auto& e : backend.requestLog())
        if (e.contains("call") && e["call"].value("path", "") == path) out.push_back(e);
    return out;
}

nlohmann::ordered_json callQuery(const nlohmann::ordered_json& entry) {
    auto query = entry["call"]["query"];
    query.erase("token");
    query.erase("auth_data");
    return query;
}

QString jsonText(const nlohmann::ordered_json& value) {
    // E.g. "ok" gives ok without quotes, 5 gives 5, and {"a":1} gives {"a":1}.
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

AppWindow::AppWindow(AppServices& services, const AppControllers& controllers, ShellPages* shellPages,
                     PageControllers* pages)
    : engine_(std::make_unique<QQmlEngine>()) {
    prepareQmlEngine(*engine_);
    exposeToQml(*engine_, services);
    exposeToQml(*engine_, controllers);
    exposeToQml(*engine_, shellPages);
    // A page factory takes precedence; without one the shell pages also serve as the
    // PageControllers context.
    if (pages) exposeToQml(*engine_, pages, PageControllers::staticMetaObject);
    else if (shellPages) exposeToQml(*engine_, shellPages, PageControllers::staticMetaObject);
    QQmlComponent main(engine_.get());
    main.setData("import KivoVPN\nMain {}\n", QUrl());
    window_.reset(qobject_cast<QQuickWindow*>(main.create()));
    // When creation fails or the root is not a QQuickWindow, isValid() is false and error_ holds
    // the component's errors.
    if (!window_) {
        error_ = main.errorString();
        return;
    }
    window_->resize(400, 800);
    window_->show();
    window_->setProperty("rootStarted", true);
}

AppWindow::~AppWindow() {
    // The window's items go before the engine that created them.
    window_.reset();
    engine_.reset();
}

QQuickItem* AppWindow::item(const QString& name) const {
    return QmlDriver(window_.get()).find(name);
}

bool AppWindow::shown(QQuickItem* item) {
    return QmlDriver::shown(item);
}

QString AppWindow::text(const QString& name) const {
    QQuickItem* i = item(name);
    // The marker names the missing item, so a failed comparison shows which name was not found.
    return i ? i->property("text").toString() : QStringLiteral("<none: %1>").arg(name);
}

void AppWindow::settle() {
    QObject* stack = window_->findChild<QObject*>(QStringLiteral("navigator"));
    QVERIFY(stack);
    // Polls with the event loop for up to 10 s until busy is false; a missing navigator fails the
    // test at once.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 10000);
}

void AppWindow::click(const QString& name) {
    settle();
    QmlDriver(window_.get()).click(name);
}

void AppWindow::type(const QString& field, const QString& typed) {
    QQuickItem* input = item(field + QStringLiteral("Input"));
    QVERIFY2(input, qPrintable(field));
    input->forceActiveFocus();
    // Select-all then Backspace clears the old text so the typed text replaces it; the compare
    // fails if the input altered any character.
    QTest::keyClick(window_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_Backspace);
    QmlDriver(window_.get()).type(field + QStringLiteral("Input"), typed);
    QCOMPARE(input->property("text").toString(), typed);
}

} // namespace kivo::test
