// The real pages under the offscreen platform against the dev backend: the splash page's checks end
// on the sign-in buttons with the terms dialog over them, the sign-in page signs the demo user in,
// and a 403 of the backend brings the user back to the splash page with one red message.
#include "AccountWindowKit.h"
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
#include <memory>

using namespace kivo;
using namespace kivo::test;

class AccountPagesTest : public QObject, AccountWindowKit {
    Q_OBJECT

private slots:
    void initTestCase() { startAccountWindow(); }
    void cleanupTestCase() { stopAccountWindow(); }

    // The checks run behind the busy indicator and end on the two buttons, the terms dialog over
    // them; accepting stores the consent.
    void splashPageEndsOnTheButtons() {
        QTRY_VERIFY(item("splashPage"));
        QVERIFY(shown(item("splashBusy")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("splashButtons")), 20000);
        QVERIFY(!shown(item("splashBusy")));
        QObject* terms = window_->window()->findChild<QObject*>("termsDialog");
        QVERIFY(terms);
        QTRY_VERIFY(terms->property("visible").toBool());
        QTRY_VERIFY(shown(item("termsText")));
        click("termsAccept");
        QTRY_VERIFY(!services_->splashDialogs.termsDialogOpen());
        QTRY_COMPARE(prefBool(QStringLiteral("AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE")).value_or(false), true);
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QVERIFY(messages_->messages().isEmpty());
    }

    void demoUserSignsIn() {
        click("splashSignInButton");
        QTRY_VERIFY(shown(item("loginPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login"}));
        type("loginEmail", "demo@kivo.test");
        type("loginPassword", "demo-password");
        QTest::keyClick(window_->window(), Qt::Key_Return);
        QTRY_VERIFY(shown(item("loginProgress")));
        QTRY_COMPARE_WITH_TIMEOUT(services_->router.stack(), QStringList{"/fullapp"}, 10000);
        QTRY_VERIFY(shown(item("mainFrame")));
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("login_success")});
        QVERIFY(!registry().isRegistered<LoginController>());
        QCOMPARE(controllers_.user->userInfo()->email, QStringLiteral("demo@kivo.test"));
        // The home tab's start ends `signedOut`: from here a 403 signs out.
        QTRY_VERIFY_WITH_TIMEOUT(!sessionState().signedOut(), 10000);
    }

    // Two 403 answers in a row: one sign-out, one red message on the splash page, only "/".
    void forbiddenAnswersSignOut() {
        messages_->clear();
        backend_->script(
            {{"path", "/api/v1/user/info"}, {"status", 403}, {"body", Json::object()}, {"times", 2}});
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
        QTest::qWait(100);
        QCOMPARE(messages_->messages(), QStringList{MessageLog::red("login_expired")});
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        // The consent is kept: no terms dialog this time. The form is filled with the kept pair.
        QVERIFY(!services_->splashDialogs.termsDialogOpen());
        click("splashSignInButton");
        QTRY_VERIFY(shown(item("loginPage")));
        QTRY_COMPARE(item("loginEmailInput")->property("text").toString(), QStringLiteral("demo@kivo.test"));
        QCOMPARE(item("loginPasswordInput")->property("text").toString(), QStringLiteral("demo-password"));
    }
};

QTEST_MAIN(AccountPagesTest)
#include "test_account_pages.moc"
