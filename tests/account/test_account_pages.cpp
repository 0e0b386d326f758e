// The real pages under the offscreen platform against the dev backend: the splash page's checks end
// on the sign-in buttons with the terms dialog over them, the sign-in page signs the demo user in,
// and a 403 of the backend brings the user back to the splash page with one red message.
#include "account/LoginController.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/BackendApi.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;
using namespace kivo::test;

namespace {
// Depth-first search by objectName in child order; returns the first match, or null for a null
// root or no match.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Shown and on screen: every item up the chain is visible.
bool shown(QQuickItem* item) {
    // Null counts as not shown, so a failed lookup can be passed straight in.
    return item && item->isVisible() && item->opacity() > 0;
}
} // namespace

// QTest runs the private slots in declaration order against one window, backend and data dir. Each
// case starts where the last ended: sign-in needs the accepted terms, and the 403 case needs the
// signed-in session and its kept credentials.
class AccountPagesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<NtpServer> ntp_;
    std::unique_ptr<MessageLog> messages_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Held by value; registered app-wide and exposed to QML in initTestCase.
    AppControllers controllers_;
    std::unique_ptr<ShellPages> shellPages_;

    QQuickItem* item(const QString& name) { return findItem(window_->contentItem(), name); }
    // Clicks the scene centre of a named item; when it is missing or hidden, QVERIFY2 records the
    // failure and returns from this helper only.
    void click(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(shown(target), qPrintable(name));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The input is found as <field>Input, focused, then sent one Latin-1 key click per character
    // through the window.
    void type(const QString& field, const QString& text) {
        QQuickItem* input = item(field + "Input");
        QVERIFY2(input, qPrintable(field));
        input->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(window_.get(), c.toLatin1());
    }

private slots:
    void initTestCase() {
        services_ = std::make_unique<AppServices>(InstallSettings{});
        // The router is shared in the registry so code that looks it up finds the services' own
        // router.
        registry().putShared<Router>(&services_->router);
        backend_ = std::make_unique<DevBackend>(devSettingsPath(), demoDataPath());
        // Everything below is built on the backend's settings, so a backend that failed to start
        // stops the case here.
        QVERIFY(backend_->isRunning());
        client_ = std::make_unique<ApiClient>(devBackendSettings(*backend_));
        controllers_ = constructAppControllerSet(*client_);
        registerAppControllerSet(controllers_);
        SessionService::install();
        services_->translations.setPreferredLanguages(QStringList{"en-US"});

        data_ = std::make_unique<TestDataDir>();
        // Opens the preference store in the test data dir before anything reads preferences, such
        // as the consent checked later.
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        ntp_ = std::make_unique<NtpServer>();
        InstallSettings settings = devBackendSettings(*backend_);
        settings.ntpServers = {ntp_->address()};
        // The settings are replaced by copies naming the local NTP server, so time queries go to
        // the test's own server.
        client_->setSettings(settings);
        shellPages_ = std::make_unique<ShellPages>(SplashController::Services{services_->splashDialogs,
                                                                              services_->openUrl,
                                                                              services_->translations,
                                                                              services_->router,
                                                                              *client_,
                                                                              controllers_,
                                                                              {}});
        // Scales Clock's time by 0.01 for the whole binary; cleanupTestCase restores 1.0.
        Clock::setTimeScale(0.01);
        // Logging starts before the window exists, so the first case can require an empty log.
        messages_ = std::make_unique<MessageLog>(services_->messages);

        engine_ = std::make_unique<QQmlEngine>();
        prepareQmlEngine(*engine_);
        exposeToQml(*engine_, *services_);
        exposeToQml(*engine_, controllers_);
        exposeToQml(*engine_, shellPages_.get());
        QQmlComponent main(engine_.get());
        main.setData("import KivoVPN\nMain {}\n", QUrl());
        // A root that is not a window leaves window_ null, and QVERIFY2 then reports the
        // component's errors.
        window_.reset(qobject_cast<QQuickWindow*>(main.create()));
        QVERIFY2(window_, qPrintable(main.errorString()));
        window_->resize(400, 800);
        window_->show();
        window_->setProperty("rootStarted", true);
    }
    void cleanupTestCase() {
        // The window and engine go first, while the services and controllers exposed to them still
        // exist.
        window_.reset();
        engine_.reset();
        services_.reset();
        messages_.reset();
        Clock::setTimeScale(1.0);
        data_.reset();
        backend_.reset();
    }

    // The checks run behind the busy indicator and end on the two buttons, the terms dialog over
    // them; accepting stores the consent.
    void splashPageEndsOnTheButtons() {
        QTRY_VERIFY(item("splashPage"));
        // The busy indicator must show as soon as the page exists, before the checks end.
        QVERIFY(shown(item("splashBusy")));
        // A 20-second timeout covers the whole check sequence.
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("splashButtons")), 20000);
        QVERIFY(!shown(item("splashBusy")));
        QObject* terms = window_->findChild<QObject*>("termsDialog");
        QVERIFY(terms);
        QTRY_VERIFY(terms->property("visible").toBool());
        QTRY_VERIFY(shown(item("termsText")));
        click("termsAccept");
        QTRY_VERIFY(!services_->splashDialogs.termsDialogOpen());
        // The consent is polled until stored, with a missing value read as false.
        QTRY_COMPARE(prefBool(QStringLiteral("AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE")).value_or(false), true);
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QVERIFY(messages_->messages().isEmpty());
    }

    void demoUserSignsIn() {
        // Relies on the previous case: the terms were accepted, so no dialog covers the button.
        click("splashSignInButton");
        QTRY_VERIFY(shown(item("loginPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login"}));
        type("loginEmail", "demo@kivo.test");
        type("loginPassword", "demo-password");
        QTest::keyClick(window_.get(), Qt::Key_Return);
        QTRY_VERIFY(shown(item("loginProgress")));
        // Sign-in replaces the whole stack with "/fullapp" rather than pushing onto "/login".
        QTRY_COMPARE_WITH_TIMEOUT(services_->router.stack(), QStringList{"/fullapp"}, 10000);
        QTRY_VERIFY(shown(item("mainFrame")));
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("login_success")});
        // The login controller is gone from the registry once sign-in completes.
        QVERIFY(!registry().isRegistered<LoginController>());
        QCOMPARE(controllers_.user->userInfo()->email, QStringLiteral("demo@kivo.test"));
        // The home tab's start ends `signedOut`: from here a 403 signs out.
        QTRY_VERIFY_WITH_TIMEOUT(!sessionState().signedOut(), 10000);
    }

    // Two 403 answers in a row: one sign-out, one red message on the splash page, only "/".
    void forbiddenAnswersSignOut() {
        // Clears the sign-in's green message so only this case's messages are compared.
        messages_->clear();
        // The backend answers the next two user-info requests with 403 and an empty object.
        backend_->script(
            {{"path", "/api/v1/user/info"}, {"status", 403}, {"body", Json::object()}, {"times", 2}});
        // Two spawned requests, each swallowing its exception, so only the app's own 403 handling
        // reacts, and it must sign out once.
        for (int i = 0; i < 2; ++i)
            spawn(
                [](ApiClient* client) -> QCoro::Task<> {
                    try {
                        co_await AccountApi(client).fetchUserInfo();
                    } catch (const std::exception&) {
                    }
                }(client_.get()),
                QStringLiteral("user info"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("splashPage")), 10000);
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QTRY_COMPARE(messages_->messages(), QStringList{MessageLog::red("login_expired")});
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("splashButtons")), 20000);
        // After a further 100 ms the log and stack are checked again, catching a late second
        // sign-out that would add a message or a route.
        QTest::qWait(100);
        QCOMPARE(messages_->messages(), QStringList{MessageLog::red("login_expired")});
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        // The consent is kept: no terms dialog this time. The form is filled with the kept pair.
        QVERIFY(!services_->splashDialogs.termsDialogOpen());
        click("splashSignInButton");
        QTRY_VERIFY(shown(item("loginPage")));
        // The login form comes back filled with the email and password kept from the previous
        // case's sign-in.
        QTRY_COMPARE(item("loginEmailInput")->property("text").toString(), QStringLiteral("demo@kivo.test"));
        QCOMPARE(item("loginPasswordInput")->property("text").toString(), QStringLiteral("demo-password"));
    }
};

// QTEST_MAIN builds the application and runs the slots; the moc include supplies the Q_OBJECT code
// for this class defined in a .cpp file.
QTEST_MAIN(AccountPagesTest)
#include "test_account_pages.moc"
