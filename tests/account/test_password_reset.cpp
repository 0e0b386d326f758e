// The password reset against the dev backend: the code request with its signature (checked by the
// backend), the app-wide countdown, the reset request, the remembered pair, the sign-in page filled
// below, and every way it fails.
#include "account/AccountPages.h"
#include "account/ForgotPasswordController.h"
#include "account/LoginController.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "shell/AppServices.h"
#include "shell/Router.h"
#include "shell/kit/Messages.h"
#include "support/AccountKit.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace {
const QString kEmail = QStringLiteral("demo@kivo.test");
const QString kCode = QStringLiteral("246810"); // the demo data's mailed code
const QString kNewPassword = QStringLiteral("fresh-pass-01");

} // namespace

class PasswordResetTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountFlowEnv> env_;
    QPointer<LoginController> login_;
    QPointer<ForgotPasswordController> controller_;

    AppController& app() { return *registry().find<AppController>(); }
    Json sendCalls() { return routeCalls(env_->backend(), "/api/v1/passport/comm/sendEmailVerify"); }
    Json resetCalls() { return routeCalls(env_->backend(), "/api/v1/passport/auth/forget"); }
    // The reset page on top of the sign-in page, as its "forgot_password" link opens it.
    void openResetPage() {
        env_->router().push("/forgotpassword");
        controller_ = registry().put(new ForgotPasswordController(
            env_->controllers().user->accountApi, env_->controllers().app, env_->router(), login_));
        env_->router().bindController("ForgotPasswordController");
    }
    void sendCode(const QString& email) {
        controller_->setEmail(email);
        controller_->sendCodePressed();
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->isSendingCode(), 10000);
    }
    void fillReset(const QString& code, const QString& password, const QString& confirmation) {
        controller_->setCode(code);
        controller_->setPassword(password);
        controller_->setConfirmation(confirmation);
    }
    void submit() {
        controller_->submitPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!controller_ || !controller_->isResetting(), 10000);
    }
    QStringList routes() const { return env_->router().stack(); }

private slots:
    void initTestCase() {
        env_ = std::make_unique<AccountFlowEnv>();
        QVERIFY(env_->isReady());
    }
    void init() {
        env_->beginCase();
        env_->router().replaceAll("/");
        env_->router().push("/login");
        login_ = registry().put(new LoginController(LoginService(env_->controllers().user), env_->router()));
        env_->router().bindController("LoginController");
        openResetPage();
    }
    void cleanup() {
        app().resetEmailCodeCountdown();
        registry().remove<ForgotPasswordController>();
        registry().remove<LoginController>();
        env_->endCase();
    }
    void cleanupTestCase() { env_.reset(); }

    // The send button checks the address alone: a bad one shows its message and sends nothing.
    void invalidAddressSendsNoCode_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "please_enter_email";
        QTest::newRow("single label") << "demo@kivo"
                                      << "please_enter_valid_email";
    }
    void invalidAddressSendsNoCode() {
        QFETCH(QString, email);
        QFETCH(QString, message);
        sendCode(email);
        QCOMPARE(controller_->emailError(), message);
        QCOMPARE(controller_->codeError(), QString()); // the rest of the form is not checked
        QCOMPARE(sendCalls().size(), size_t(0));
        QVERIFY(!app().emailCodeCounting());
        QVERIFY(env_->messages().messages().isEmpty());
    }

    // A good address: the address and its signature go out (the backend checks the signature and
    // mails the code), the green message, and the countdown from 60 down to 1, then "send_otp".
    void codeIsSentAndCountedDown() {
        QList<int> seen;
        connect(&app(), &AppController::emailCodeSecondsLeftChanged, this,
                [&] { seen << app().emailCodeSecondsLeft(); });
        sendCode(kEmail);
        disconnect(&app(), nullptr, this, nullptr);
        const Json sent = sendCalls();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(jsonText(sent[0]["call"]["method"]), QStringLiteral("POST"));
        const QString signature =
            signEmailForVerification(kEmail, env_->client().settings().secrets.emailSignKey);
        QCOMPARE(jsonText(callQuery(sent[0])),
                 jsonText(Json{{"email", kEmail.toStdString()}, {"kivovpn", signature.toStdString()}}));
        QVERIFY(!sent[0].contains("refused"));
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("verification_code_sent")});
        QVERIFY(app().emailCodeCounting());
        QVERIFY(app().emailCodeSecondsLeft() <= 60 && app().emailCodeSecondsLeft() > 0);

        connect(&app(), &AppController::emailCodeSecondsLeftChanged, this,
                [&] { seen << app().emailCodeSecondsLeft(); });
        QTRY_VERIFY_WITH_TIMEOUT(!app().emailCodeCounting(), 30000);
        disconnect(&app(), nullptr, this, nullptr);
        QList<int> expected;
        for (int left = 59; left >= 0; --left)
            expected << left;
        expected << 60;
        QCOMPARE(seen, expected);
        QCOMPARE(app().emailCodeSecondsLeft(), 60);
        QVERIFY(!app().emailCodeTimer());
    }

    // Leaving the page during the countdown and opening it again: the count goes on.
    void countdownOutlivesThePage() {
        Clock::setTimeScale(0.2); // 12 s in all: room enough to leave and come back under load
        sendCode(kEmail);
        QTRY_VERIFY_WITH_TIMEOUT(app().emailCodeSecondsLeft() <= 58, 10000);
        env_->router().back();
        QVERIFY(!registry().isRegistered<ForgotPasswordController>());
        QVERIFY(app().emailCodeCounting());
        const int left = app().emailCodeSecondsLeft();
        openResetPage();
        QVERIFY(app().emailCodeCounting());
        QVERIFY(app().emailCodeSecondsLeft() <= left);
        QTRY_VERIFY_WITH_TIMEOUT(app().emailCodeSecondsLeft() < left, 10000);
        // A press that slips through while it counts starts no second countdown and no request.
        controller_->sendCodePressed();
        QVERIFY(!controller_->isSendingCode());
        QCOMPARE(sendCalls().size(), size_t(1));
    }

    void sendFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("500 with message") << 500 << R"({"message":"发送频繁"})"
                                          << "发送频繁";
        QTest::newRow("500 without message") << 500 << "{}"
                                             << "verification_code_send_failed_unknown_error";
        QTest::newRow("429") << 429 << R"({"message":"X"})"
                             << "verification_code_send_failed_unknown_error";
    }
    void sendFailures() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        env_->backend().script({{"path", "/api/v1/passport/comm/sendEmailVerify"},
                                {"status", status},
                                {"body", Json::parse(body.toStdString())}});
        sendCode(kEmail);
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::red(message)});
        QVERIFY(!app().emailCodeCounting());
        QVERIFY(!app().emailCodeTimer());
    }

    // The submit checks the code, the new password twice and the address; nothing goes out.
    void invalidResetSendsNothing_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QStringList>("messages"); // email, code, password, confirmation
        QTest::newRow("code of 5") << kEmail << "12345" << kNewPassword << kNewPassword
                                   << QStringList{"", "invalid_email_verification_code", "", ""};
        QTest::newRow("code of 7") << kEmail << "1234567" << kNewPassword << kNewPassword
                                   << QStringList{"", "invalid_email_verification_code", "", ""};
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << ""
                               << QStringList{"please_enter_email", "enter_email_verification_code",
                                              "please_enter_password", "please_enter_password"};
        QTest::newRow("short password")
            << kEmail << kCode << "1234567"
            << "1234567" << QStringList{"", "", "invalid_password_format", "invalid_password_format"};
        QTest::newRow("confirmation differs") << kEmail << kCode << kNewPassword << "fresh-pass-02"
                                              << QStringList{"", "", "", "passwords_do_not_match"};
    }
    void invalidResetSendsNothing() {
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QStringList, messages);
        sendCode(kEmail);
        env_->messages().clear();
        controller_->setEmail(email);
        fillReset(code, password, confirmation);
        submit();
        QCOMPARE((QStringList{controller_->emailError(), controller_->codeError(),
                              controller_->passwordError(), controller_->confirmationError()}),
                 messages);
        QCOMPARE(resetCalls().size(), size_t(0));
        QVERIFY(env_->messages().messages().isEmpty());
        // A form that did not pass leaves the countdown running.
        QVERIFY(app().emailCodeCounting());
    }

    // A refusal right after a code was sent: the backend's text, the countdown stopped and the send
    // button back; the typed texts stay and nothing is remembered.
    void refusedResetEndsTheCountdown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("500 bad code") << 500 << R"({"message":"bad code"})"
                                      << "bad code";
        QTest::newRow("500 without message") << 500 << "{}"
                                             << "password_reset_failed_unknown_error";
        QTest::newRow("502") << 502 << R"({"message":"X"})"
                             << "password_reset_failed_unknown_error";
        // Only true is a reset: the remembered password must not become one the backend did not set.
        QTest::newRow("data false") << 200 << R"({"data":false})"
                                    << "password_reset_failed_unknown_error";
        QTest::newRow("data text") << 200 << R"({"data":"true"})"
                                   << "password_reset_failed_unknown_error";
        QTest::newRow("no data") << 200 << R"({})"
                                 << "password_reset_failed_unknown_error";
    }
    void refusedResetEndsTheCountdown() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(keyName(pref::USER_EMAIL), "kept@kivo.test");
            co_await setStringPreference(keyName(pref::USER_PASSWORD), "kept-password");
        });
        sendCode(kEmail);
        QVERIFY(app().emailCodeCounting());
        env_->messages().clear();
        env_->backend().script({{"path", "/api/v1/passport/auth/forget"},
                                {"status", status},
                                {"body", Json::parse(body.toStdString())}});
        fillReset(kCode, kNewPassword, kNewPassword);
        submit();
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::red(message)});
        QVERIFY(!app().emailCodeCounting());
        QCOMPARE(app().emailCodeSecondsLeft(), 60);
        QVERIFY(!app().emailCodeTimer());
        QCOMPARE(routes(), QStringList({"/", "/login", "/forgotpassword"}));
        QCOMPARE(controller_->code(), kCode);
        QCOMPARE(controller_->password(), kNewPassword);
        QCOMPARE(prefString(keyName(pref::USER_EMAIL)).value_or(QString()), QStringLiteral("kept@kivo.test"));
        QCOMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()),
                 QStringLiteral("kept-password"));
        QCOMPARE(login_->password(), QString());
    }

    // The whole reset with the mailed code: the query the backend expects, the green message, the
    // pair remembered, the very sign-in page below filled and shown again, and neither the password
    // nor the code in any log line.
    void resetsAndFillsTheSignInPage() {
        const int loginId = env_->router().entries()[1].id;
        sendCode(kEmail);
        env_->messages().clear();
        fillReset(kCode, kNewPassword, kNewPassword);
        // The answer of a loaded machine: later than the client's own time-out at this time scale
        // would be, well inside the kit's.
        env_->backend().script({{"path", "/api/v1/passport/auth/forget"}, {"delayMs", 400}, {"times", 1}});
        {
            LogCapture capture;
            submit();
            // The busy flag falls before the pair is stored and the page is left: wait for that.
            QTRY_VERIFY_WITH_TIMEOUT(!registry().isRegistered<ForgotPasswordController>(), 10000);
            const QStringList lines = LogCapture::lines();
            QVERIFY(std::any_of(lines.begin(), lines.end(),
                                [](const QString& l) { return l.contains("passport/auth/forget"); }));
            for (const QString& line : lines) {
                QVERIFY2(!line.contains(kNewPassword), qPrintable(line));
                QVERIFY2(!line.contains(kCode), qPrintable(line));
            }
        }
        const Json reset = resetCalls();
        QCOMPARE(reset.size(), size_t(1));
        QCOMPARE(jsonText(reset[0]["call"]["method"]), QStringLiteral("POST"));
        QCOMPARE(jsonText(callQuery(reset[0])), jsonText(Json{{"email", kEmail.toStdString()},
                                                              {"password", kNewPassword.toStdString()},
                                                              {"email_code", kCode.toStdString()}}));
        QCOMPARE(jsonText(reset[0]["body"]), QString());
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("password_reset_success")});
        QCOMPARE(routes(), QStringList({"/", "/login"}));
        QCOMPARE(env_->router().currentId(), loginId);
        QVERIFY(login_);
        QCOMPARE(login_->email(), kEmail);
        QCOMPARE(login_->password(), kNewPassword);
        QVERIFY(!registry().isRegistered<ForgotPasswordController>());
        QCOMPARE(prefString(keyName(pref::USER_EMAIL)).value_or(QString()), kEmail);
        QCOMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()), kNewPassword);
        QVERIFY(!app().emailCodeCounting());
        // The backend took the new password.
        runTask([&]() -> QCoro::Task<> {
            const LoginResult r = co_await AccountApi(&env_->client()).loginAccount(kEmail, kNewPassword);
            CO_COMPARE(r.token, QStringLiteral("demo-token-0001"));
        });
        runTask([&]() -> QCoro::Task<> {
            co_await AccountApi(&env_->client()).resetPassword(kEmail, "demo-password", kCode);
        });
    }

    // With no sign-in page registered there is nothing to fill: the reset still ends as a success.
    void resetWithoutASignInPage() {
        sendCode(kEmail);
        env_->messages().clear();
        registry().remove<LoginController>();
        fillReset(kCode, kNewPassword, kNewPassword);
        submit();
        // The busy flag falls before the pair is stored and the page is left: wait for that.
        QTRY_COMPARE_WITH_TIMEOUT(routes(), QStringList({"/", "/login"}), 10000);
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("password_reset_success")});
        QVERIFY(!registry().isRegistered<LoginController>());
        QCOMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()), kNewPassword);
        runTask([&]() -> QCoro::Task<> {
            co_await AccountApi(&env_->client()).resetPassword(kEmail, "demo-password", kCode);
        });
    }

    void enterAndButtonInOneTurnResetOnce() {
        sendCode(kEmail);
        fillReset(kCode, kNewPassword, kNewPassword);
        controller_->submitPressed(); // Enter in the confirmation
        controller_->submitPressed(); // the button
        QVERIFY(controller_->isResetting());
        QTRY_VERIFY_WITH_TIMEOUT(!controller_, 10000);
        QCOMPARE(resetCalls().size(), size_t(1));
        runTask([&]() -> QCoro::Task<> {
            co_await AccountApi(&env_->client()).resetPassword(kEmail, "demo-password", kCode);
        });
    }

    // "register": the registration in place of the reset page, its "sign_in" back to the sign-in.
    void registerLink() {
        controller_->registerPressed();
        QCOMPARE(routes(), QStringList({"/", "/login", "/register"}));
        QCOMPARE(env_->router().arguments(), (QVariantMap{{"fromLogin", true}}));
        QVERIFY(!registry().isRegistered<ForgotPasswordController>());
        QVERIFY(registry().isRegistered<LoginController>());
    }

    // The forms as the pages get them (AccountPages): the reset page opened over the sign-in page
    // was made with that page's form, which it fills on the way back.
    void pagesFormsFillTheSignInBelow() {
        registry().remove<ForgotPasswordController>();
        registry().remove<LoginController>();
        env_->router().replaceAll("/");
        env_->router().push("/login");
        AccountPages pages(AccountPages::Parts::registered(&env_->router()));
        login_ = pages.loginForm();
        env_->router().bindController("LoginController");
        env_->router().push("/forgotpassword");
        controller_ = pages.forgotPasswordForm();
        env_->router().bindController("ForgotPasswordController");
        sendCode(kEmail);
        fillReset(kCode, kNewPassword, kNewPassword);
        submit();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), QStringList({"/", "/login"}), 10000);
        QVERIFY(login_);
        QCOMPARE(login_->email(), kEmail);
        QCOMPARE(login_->password(), kNewPassword);
        runTask([&]() -> QCoro::Task<> {
            co_await AccountApi(&env_->client()).resetPassword(kEmail, "demo-password", kCode);
        });
    }
};

QTEST_MAIN(PasswordResetTest)
#include "test_password_reset.moc"
