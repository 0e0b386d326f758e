// The registration and password-reset pages in the app's window (offscreen) against the dev
// backend: register a new account from the splash page, land on the filled sign-in page, reset the
// new account's password with the mailed code (the countdown going on while the page is closed),
// and the links between the pages.
#include "AccountWindowKit.h"
#include "account/ForgotPasswordController.h"
#include "account/LoginController.h"
#include "account/RegisterController.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "shell/AppServices.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "support/AccountKit.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
const QString kPassword = QStringLiteral("first-pass-1");
const QString kNewPassword = QStringLiteral("second-pass-2");
const QString kCode = QStringLiteral("246810"); // the demo data's mailed code
} // namespace

class RegisterPagesTest : public QObject, AccountWindowKit {
    Q_OBJECT
    const QString email_ = QStringLiteral("pages@kivo.test");

    bool obscured(const QString& field) {
        return item(field + "Input")->property("echoMode").toInt() != 0; // TextInput.Normal
    }
    AppController& app() { return *controllers_.app; }

private slots:
    void initTestCase() {
        startAccountWindow();
        if (QTest::currentTestFailed()) return;

        // The start page's checks end on its buttons; the terms are accepted once.
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("splashButtons")), 20000);
        QTRY_VERIFY(shown(item("termsAccept")));
        click("termsAccept");
        QTRY_VERIFY(!services_->splashDialogs.termsDialogOpen());
    }
    void cleanupTestCase() { stopAccountWindow(); }

    // From the splash page: the field messages, the eye of either field showing both passwords,
    // then the new account, the green message and the sign-in page filled in its place.
    void registerFromTheSplashPage() {
        messages_->clear();
        click("splashRegisterButton");
        QTRY_VERIFY(shown(item("registerPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/register"}));
        QCOMPARE(text("registerPageHeading"), services_->translations.tr("create_account"));

        type("registerEmail", email_);
        type("registerPassword", "1234567");
        type("registerConfirmation", "1234567");
        type("registerInviteCode", "abc-efgh");
        click("registerSubmit");
        QTRY_VERIFY(shown(item("registerPasswordError")));
        QCOMPARE(text("registerPasswordError"),
                 services_->translations.tr("password_must_be_between_8_to_16"));
        QCOMPARE(text("registerConfirmationError"), services_->translations.tr("invalid_password_format"));
        QCOMPARE(text("registerInviteCodeError"), services_->translations.tr("invalid_invite_code"));
        QVERIFY(!shown(item("registerEmailError")));

        QVERIFY(obscured("registerPassword") && obscured("registerConfirmation"));
        click("registerShowConfirmation");
        QTRY_VERIFY(!obscured("registerPassword") && !obscured("registerConfirmation"));
        click("registerShowPassword");
        QTRY_VERIFY(obscured("registerPassword") && obscured("registerConfirmation"));

        type("registerPassword", kPassword);
        type("registerConfirmation", kPassword);
        type("registerInviteCode", "");
        QTest::keyClick(window_->window(), Qt::Key_Return); // Enter submits nothing here
        QTest::qWait(50);
        QCOMPARE(services_->router.stack(), QStringList({"/", "/register"}));
        click("registerSubmit");
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("loginPage")), 10000);
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login"}));
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("snack_register_success")});
        QTRY_COMPARE(text("loginEmailInput"), email_);
        QCOMPARE(text("loginPasswordInput"), kPassword);
        QCOMPARE(prefInt(keyName(pref::REG_COUNT)).value_or(0), qint64(1));
    }

    // From the sign-in page: send a code (the countdown ticks), leave and come back (it goes on),
    // a refused reset (the backend's text, the send button back), then the reset with the code:
    // back on the same sign-in page with the address and the new password.
    void resetThePassword() {
        messages_->clear();
        Clock::setTimeScale(1.0); // the countdown in real seconds, to watch it tick
        click("loginForgotPassword");
        QTRY_VERIFY(shown(item("forgotPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login", "/forgotpassword"}));
        QVERIFY(shown(item("forgotSendCode")));
        QVERIFY(!shown(item("forgotCountdown")));

        type("forgotEmail", "pages@kivo");
        click("forgotSendCode");
        QTRY_COMPARE(text("forgotEmailError"), services_->translations.tr("please_enter_valid_email"));
        QVERIFY(!shown(item("forgotCodeError")));
        type("forgotEmail", email_);
        click("forgotSendCode");
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("forgotCountdown")), 10000);
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("verification_code_sent")});
        QVERIFY(!shown(item("forgotSendCode")));
        const QRegularExpression seconds(QStringLiteral("^([0-9]+)S$"));
        auto left = [&] { return seconds.match(text("forgotCountdown")).captured(1).toInt(); };
        QVERIFY2(seconds.match(text("forgotCountdown")).hasMatch(), qPrintable(text("forgotCountdown")));
        const int first = left();
        QVERIFY(first >= 50 && first <= 60);
        QTRY_VERIFY_WITH_TIMEOUT(left() < first, 5000);

        // Away and back: the count goes on where it is.
        services_->router.back();
        QTRY_VERIFY(shown(item("loginPage")));
        const int away = app().emailCodeSecondsLeft();
        click("loginForgotPassword");
        QTRY_VERIFY(shown(item("forgotPage")));
        QVERIFY(shown(item("forgotCountdown")));
        QVERIFY(left() <= away && left() > 0);
        QVERIFY(!shown(item("forgotSendCode")));

        Clock::setTimeScale(0.01);
        type("forgotEmail", email_);
        type("forgotCode", "12345");
        type("forgotPassword", kNewPassword);
        type("forgotConfirmation", kNewPassword);
        click("forgotSubmit");
        QTRY_COMPARE(text("forgotCodeError"), services_->translations.tr("invalid_email_verification_code"));
        QVERIFY(shown(item("forgotCountdown"))); // a form that did not pass leaves it running

        backend_->script({{"path", "/api/v1/passport/auth/forget"},
                          {"status", 500},
                          {"body", {{"message", "bad code"}}},
                          {"times", 1}});
        messages_->clear();
        type("forgotCode", "135790");
        click("forgotSubmit");
        QTRY_COMPARE(messages_->messages(), QStringList{MessageLog::red("bad code")});
        QTRY_VERIFY(shown(item("forgotSendCode")));
        QVERIFY(!shown(item("forgotCountdown")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login", "/forgotpassword"}));

        messages_->clear();
        click("forgotSendCode");
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("forgotCountdown")), 10000);
        messages_->clear();
        type("forgotCode", kCode);
        item("forgotConfirmationInput")->forceActiveFocus();
        QTest::keyClick(window_->window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shown(item("loginPage")), 10000);
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login"}));
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("password_reset_success")});
        QCOMPARE(text("loginEmailInput"), email_);
        QCOMPARE(text("loginPasswordInput"), kNewPassword);
        QVERIFY(!app().emailCodeCounting());
    }

    // The reset page's "register" puts the registration in its place; its "sign_in" goes back to
    // the sign-in page below.
    void linksBetweenThePages() {
        click("loginForgotPassword");
        QTRY_VERIFY(shown(item("forgotPage")));
        click("forgotRegister");
        QTRY_VERIFY(shown(item("registerPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login", "/register"}));
        click("registerSignIn");
        QTRY_VERIFY(shown(item("loginPage")));
        QCOMPARE(services_->router.stack(), QStringList({"/", "/login"}));
        QCOMPARE(text("loginEmailInput"), email_);
    }
};

QTEST_MAIN(RegisterPagesTest)
#include "test_register_pages.moc"
