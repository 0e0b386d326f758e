// The registration against the dev backend: the validators, the REG_COUNT limit (also over a
// sign-out), the request the backend sees, the remembered pair, the messages and where the user
// lands, and every way it fails.
#include "account/AccountPages.h"
#include "account/AccountValidators.h"
#include "account/LoginController.h"
#include "account/RegisterController.h"
#include "account/SessionService.h"
#include "data/HomeFlags.h"
#include "engine/Connection.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "shell/AppServices.h"
#include "shell/Router.h"
#include "shell/kit/Messages.h"
#include "support/AccountKit.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/TestEnv.h"
#include "support/IdleConnection.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace {
// Twelve characters long, so it sits inside the 8 to 16 range that validateRegisterPassword
// accepts in the validators rows, and each successful case can reuse it as both password and
// confirmation.
const QString kPassword = QStringLiteral("new-password");

} // namespace

// Every case starts from init(), which has the registration open over the splash page (stack "/",
// "/register"). The environment, backend and session service are built once for the whole run, and
// each case is bracketed by beginCase and endCase.
class RegisterTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountFlowEnv> env_;
    // The sign-out an HTTP 403 asks for, over a connection without a core.
    HomeFlags flags_;
    // The connection's first target points at flags_, which is declared just above and so is
    // already built when connection_ is constructed; the other targets are left null.
    IdleConnection connection_{Connection::Targets{&flags_, nullptr, nullptr, nullptr, nullptr, nullptr}};
    // Built in initTestCase because it needs the environment's controllers and router, and reset
    // before env_ so it never outlives them.
    std::unique_ptr<SessionService> session_;
    // A QPointer, so it turns null once the controller is deleted, for example when a successful
    // registration replaces its page; submit() treats that as finished.
    QPointer<RegisterController> controller_;
    int accounts_ = 0;

    // An address no account has yet.
    QString freshEmail() { return QStringLiteral("new%1@kivo.test").arg(++accounts_); }
    // The requests the dev backend recorded on the register route, read back as JSON so cases can
    // count them and inspect their method, query and body.
    Json calls() { return routeCalls(env_->backend(), "/api/v1/passport/auth/register"); }
    // Opens the registration on top of `below` ("/" the splash page, "/login" the sign-in page).
    void openFrom(const QString& below) {
        // Resets the stack to the splash page alone, so whatever the previous case left behind,
        // the registration always lands at a known depth.
        env_->router().replaceAll("/");
        LoginController* signIn = nullptr;
        // Only with "/login" below is a sign-in page pushed with its own controller; that
        // controller is handed to RegisterController, which fills it after a success instead of
        // pushing a second sign-in page.
        if (below == "/login") {
            env_->router().push("/login");
            signIn = registry().put(new LoginController(LoginService(env_->controllers().user), env_->router()));
            env_->router().bindController("LoginController");
        }
        // The "fromLogin" argument marks a registration opened over the sign-in page; from the
        // splash page the arguments stay empty.
        env_->router().push("/register",
                            below == "/login" ? QVariantMap{{"fromLogin", true}} : QVariantMap{});
        // registry().put hands back the pointer it keeps, so controller_ follows the same instance
        // that forPage and bindController resolve.
        controller_ = registry().put(
            new RegisterController(env_->controllers().user->accountApi, env_->router(), signIn));
        env_->router().bindController("RegisterController");
    }
    void fill(const QString& email, const QString& password, const QString& confirmation,
              const QString& invite) {
        controller_->setEmail(email);
        controller_->setPassword(password);
        controller_->setConfirmation(confirmation);
        controller_->setInviteCode(invite);
    }
    // Waits up to 10 s for the request to settle: either the controller is gone because its page
    // was replaced, or it has stopped registering.
    void submit() {
        QVERIFY(controller_);
        controller_->registerPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!controller_ || !controller_->isRegistering(), 10000);
    }
    // An empty optional removes the key instead of writing 0, which lets the "absent" row differ
    // from a stored zero.
    void setCount(std::optional<qint64> count) {
        runTask([&]() -> QCoro::Task<> {
            if (count)
                co_await setPreference(keyName(pref::REG_COUNT), *count);
            else
                co_await removePreference(keyName(pref::REG_COUNT));
        });
    }
    // An absent key counts as 0, the same as a stored zero.
    qint64 count() { return prefInt(keyName(pref::REG_COUNT)).value_or(0); }
    QStringList routes() const { return env_->router().stack(); }

private slots:
    // Stops the whole run if the dev backend environment did not come up, since no case can work
    // without it.
    void initTestCase() {
        env_ = std::make_unique<AccountFlowEnv>();
        QVERIFY(env_->isReady());
        session_ = std::make_unique<SessionService>(
            SessionService::Targets{env_->controllers(), flags_, connection_.connection, env_->router()});
    }
    void init() {
        env_->beginCase();
        openFrom("/");
    }
    // Both controllers are dropped so that the next case's openFrom, or its explicit put,
    // registers fresh ones with empty fields.
    void cleanup() {
        registry().remove<RegisterController>();
        registry().remove<LoginController>();
        env_->endCase();
    }
    // session_ goes first because it holds references into env_'s controllers and router.
    void cleanupTestCase() {
        session_.reset();
        env_.reset();
    }

    // Rows sit on each side of a limit. Passwords of 8 and 16 characters pass while 7 and 17 fail.
    // The confirmation gets a format message for a bad length before any comparison is made. An
    // invite code is either empty or exactly 8 ASCII letters or digits. The email code needs
    // exactly 6 characters of any kind.
    void validators_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("password empty") << "password"
                                        << ""
                                        << "please_enter_password";
        QTest::newRow("password 7") << "password"
                                    << "1234567"
                                    << "password_must_be_between_8_to_16";
        QTest::newRow("password 8") << "password"
                                    << "12345678"
                                    << "";
        QTest::newRow("password 16") << "password" << QString(16, u'p') << "";
        QTest::newRow("password 17") << "password" << QString(17, u'p') << "password_must_be_between_8_to_16";
        QTest::newRow("confirmation empty") << "confirmation"
                                            << ""
                                            << "please_enter_password";
        QTest::newRow("confirmation 7") << "confirmation"
                                        << "1234567"
                                        << "invalid_password_format";
        QTest::newRow("confirmation 17") << "confirmation" << QString(17, u'p') << "invalid_password_format";
        QTest::newRow("confirmation differs") << "confirmation"
                                              << "12345679"
                                              << "passwords_do_not_match";
        QTest::newRow("confirmation equal") << "confirmation"
                                            << "12345678"
                                            << "";
        QTest::newRow("invite empty") << "invite"
                                      << ""
                                      << "";
        QTest::newRow("invite mixed case") << "invite"
                                           << "aB3dE6gH"
                                           << "";
        QTest::newRow("invite digits") << "invite"
                                       << "12345678"
                                       << "";
        QTest::newRow("invite hyphen") << "invite"
                                       << "abc-efgh"
                                       << "invalid_invite_code";
        QTest::newRow("invite non-ASCII letter")
            << "invite" << QString::fromUtf8("abcdéfgh") << "invalid_invite_code";
        QTest::newRow("invite full-width digit")
            << "invite" << QString::fromUtf8("abcdefg１") << "invalid_invite_code";
        QTest::newRow("invite 7") << "invite"
                                  << "abcdefg"
                                  << "invalid_invite_code";
        QTest::newRow("invite 9") << "invite"
                                  << "abcdefghi"
                                  << "invalid_invite_code";
        QTest::newRow("invite trailing line break") << "invite"
                                                    << "abcdefgh\n"
                                                    << "invalid_invite_code";
        QTest::newRow("code empty") << "code"
                                    << ""
                                    << "enter_email_verification_code";
        QTest::newRow("code 5") << "code"
                                << "12345"
                                << "invalid_email_verification_code";
        QTest::newRow("code 6 of any kind") << "code"
                                            << "ab c!1"
                                            << "";
        QTest::newRow("code 7") << "code"
                                << "1234567"
                                << "invalid_email_verification_code";
    }
    // Each validator returns an empty optional when the text passes, and value_or maps that to the
    // empty string the passing rows expect.
    void validators() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        std::optional<QString> got;
        if (field == "password") got = validateRegisterPassword(text);
        // Every confirmation row is compared against the fixed "12345678", so "12345679" differs
        // while "12345678" matches.
        if (field == "confirmation") got = validatePasswordConfirmation(text, QStringLiteral("12345678"));
        if (field == "invite") got = validateInviteCode(text);
        if (field == "code") got = validateEmailCode(text);
        QCOMPARE(got.value_or(QString()), message);
        // For the empty rows the same validator is also given no value. Password and code must
        // answer exactly as they do for an empty string, while an absent invite code must give no
        // message at all.
        if (text.isEmpty()) {
            // None reads as empty.
            std::optional<QString> none;
            if (field == "password") QCOMPARE(validateRegisterPassword(none).value_or(QString()), message);
            if (field == "invite") QVERIFY(!validateInviteCode(none));
            if (field == "code") QCOMPARE(validateEmailCode(none).value_or(QString()), message);
        }
    }

    // The form shows every field's message and sends nothing; the typed texts stay.
    void invalidFormSendsNothing() {
        // Every field is invalid at once, including the "c0m" top-level domain, to show that all
        // four messages appear together on a single press.
        fill("a@example.c0m", "1234567", "1234567", "abc-efgh");
        submit();
        QCOMPARE(controller_->emailError(), QStringLiteral("please_enter_valid_email"));
        QCOMPARE(controller_->passwordError(), QStringLiteral("password_must_be_between_8_to_16"));
        QCOMPARE(controller_->confirmationError(), QStringLiteral("invalid_password_format"));
        QCOMPARE(controller_->inviteCodeError(), QStringLiteral("invalid_invite_code"));
        // On the second press only the confirmation is wrong. The three valid fields clear the
        // messages left from the first press, and across both presses no request is sent.
        fill(freshEmail(), "12345678", "12345679", "");
        submit();
        QCOMPARE(controller_->emailError(), QString());
        QCOMPARE(controller_->passwordError(), QString());
        QCOMPARE(controller_->confirmationError(), QStringLiteral("passwords_do_not_match"));
        QCOMPARE(controller_->inviteCodeError(), QString());
        QCOMPARE(calls().size(), size_t(0));
        QVERIFY(env_->messages().messages().isEmpty());
        QCOMPARE(routes(), QStringList({"/", "/register"}));
    }

    // REG_COUNT absent or below 3: the request goes out; 3 or more: 2 s of spinner, the refusal and
    // no request.
    void registrationLimit_data() {
        QTest::addColumn<qint64>("stored"); // -1: absent
        QTest::addColumn<bool>("allowed");
        QTest::newRow("absent") << qint64(-1) << true;
        QTest::newRow("0") << qint64(0) << true;
        QTest::newRow("1") << qint64(1) << true;
        QTest::newRow("2") << qint64(2) << true;
        QTest::newRow("3") << qint64(3) << false;
        QTest::newRow("7") << qint64(7) << false;
    }
    // The counter is seeded before the press, so the limit check reads the stored value, including
    // a missing key.
    void registrationLimit() {
        QFETCH(qint64, stored);
        QFETCH(bool, allowed);
        setCount(stored < 0 ? std::nullopt : std::optional<qint64>(stored));
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "");
        QElapsedTimer clock;
        clock.start();
        controller_->registerPressed();
        // Checked straight after the press and before any event processing, so the spinner starts
        // synchronously for refused and allowed attempts alike.
        QVERIFY(controller_->isRegistering()); // the spinner, at once
        QTRY_VERIFY_WITH_TIMEOUT(!controller_ || !controller_->isRegistering(), 10000);
        if (allowed) {
            QCOMPARE(calls().size(), size_t(1));
            QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("snack_register_success")});
            // The counter goes up by one from whatever was stored, counting a missing key as 0:
            // absent gives 1, and a stored 2 gives 3.
            QCOMPARE(count(), std::max<qint64>(stored, 0) + 1);
        } else {
            // The clock started before the press, so a refusal has to hold the spinner for at
            // least kRefusalDelay before showing its message.
            QVERIFY(tookAtLeast(clock, RegisterController::kRefusalDelay));
            QCOMPARE(calls().size(), size_t(0));
            QCOMPARE(env_->messages().messages(), QStringList{MessageLog::red("register_too_many_times")});
            // A refusal leaves the counter, the stack and the typed address exactly as they were.
            QCOMPARE(count(), stored);
            QCOMPARE(routes(), QStringList({"/", "/register"}));
            QCOMPARE(controller_->email(), email);
        }
    }

    // From the splash page: the request with an empty invitation code, the green message, the pair
    // remembered, and the sign-in page in place of the registration, filled with the new account.
    void registersFromTheSplashPage() {
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "");
        submit();
        const Json sent = calls();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(jsonText(sent[0]["call"]["method"]), QStringLiteral("POST"));
        // The credentials travel in the query string, and the invitation code is sent as an empty
        // string rather than left out.
        QCOMPARE(jsonText(callQuery(sent[0])), jsonText(Json{{"email", email.toStdString()},
                                                             {"password", kPassword.toStdString()},
                                                             {"invite_code", ""}}));
        // The POST carries no body; everything the backend needs is in the query.
        QCOMPARE(jsonText(sent[0]["body"]), QString());
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("snack_register_success")});
        // The registration is replaced, not stacked under, leaving the splash page with a new
        // sign-in page on top.
        QCOMPARE(routes(), QStringList({"/", "/login"}));
        // The new sign-in page receives the pair as route arguments, which is how it comes up
        // already filled.
        QCOMPARE(env_->router().arguments(),
                 (QVariantMap{{"userEmail", email}, {"userPassword", kPassword}}));
        // Replacing the page also removes its controller from the registry.
        QVERIFY(!registry().isRegistered<RegisterController>());
        // Polled until the value matches, since the remembered pair may be written after submit()
        // returns.
        QTRY_COMPARE(prefString(keyName(pref::USER_EMAIL)).value_or(QString()), email);
        QTRY_COMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()), kPassword);
        QCOMPARE(count(), qint64(1));
        // The new account signs in with that pair, and its subscription is a whole record the client
        // reads (a subscription token and URL of its own, no plan yet).
        runTask([&]() -> QCoro::Task<> {
            // Signs in through a separate AccountApi on the same client, showing that the pair the
            // backend stored really works.
            const LoginResult r = co_await AccountApi(&env_->client()).loginAccount(email, kPassword);
            CO_VERIFY(!r.token.isEmpty());
            CO_VERIFY(co_await saveToken(r));
            CO_VERIFY(co_await saveAuthData(r));
            const SubscribeInfo sub = co_await AccountApi(&env_->client()).fetchSubscribe();
            CO_VERIFY(!sub.token.isEmpty());
            CO_VERIFY(sub.token != QStringLiteral("sub-demo-0001"));
            CO_VERIFY(sub.subscribe_url.contains(QStringLiteral("token=") + sub.token));
            CO_COMPARE(sub.email, email);
            CO_COMPARE(sub.plan_id, qint64(0));
            CO_COMPARE(sub.transfer_enable, qint64(0));
        });
    }

    // From the sign-in page: that same page is shown again, its form filled (no second sign-in page
    // sharing its controller).
    void registersFromTheSignInPage() {
        // init() already opened a registration over the splash page; its controller is dropped so
        // openFrom can rebuild the stack with a sign-in page underneath.
        registry().remove<RegisterController>();
        openFrom("/login");
        QPointer<LoginController> login = registry().find<LoginController>();
        // Index 0 is the splash page and index 1 the sign-in page pushed by openFrom.
        const int loginId = env_->router().entries()[1].id;
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "KV8DEMO1");
        submit();
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("snack_register_success")});
        QCOMPARE(routes(), QStringList({"/", "/login"}));
        // The current entry keeps the sign-in page's id, so the router went back to it rather than
        // pushing a copy.
        QCOMPARE(env_->router().currentId(), loginId);
        QVERIFY(login);
        // The registry still holds the very LoginController that existed before, now carrying the
        // new pair.
        QCOMPARE(registry().find<LoginController>(), login.data());
        QCOMPARE(login->email(), email);
        QCOMPARE(login->password(), kPassword);
        // The typed invitation code is sent exactly as entered.
        QCOMPARE(jsonText(calls()[0]["call"]["query"]["invite_code"]), QStringLiteral("KV8DEMO1"));
    }

    // The answer's `data` is not read: true, null or none at all is a created account.
    void answerDataIsNotRead_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("true") << R"({"data":true})";
        QTest::newRow("null") << R"({"data":null})";
        QTest::newRow("none") << R"({"status":"success"})";
    }
    // Starting from a stored 1, a success must leave 2 whatever the answer's data holds.
    void answerDataIsNotRead() {
        QFETCH(QString, answer);
        setCount(1);
        // Overrides the backend's answer on the register route with the row's body.
        env_->backend().script(
            {{"path", "/api/v1/passport/auth/register"}, {"body", Json::parse(answer.toStdString())}});
        fill(freshEmail(), kPassword, kPassword, "");
        submit();
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("snack_register_success")});
        QCOMPARE(count(), qint64(2));
        QCOMPARE(routes(), QStringList({"/", "/login"}));
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        // Only the 500 row with a message shows the server's text. A 422 with a message, a 500
        // without one, and a 200 that is not JSON all fall back to the generic failure message.
        QTest::newRow("500 with message") << 500 << R"({"message":"邮箱已在系统中存在"})"
                                          << "邮箱已在系统中存在";
        QTest::newRow("500 without message") << 500 << "{}"
                                             << "register_failed_unknown_error";
        QTest::newRow("422 with message") << 422 << R"({"message":"X"})"
                                          << "register_failed_unknown_error";
        QTest::newRow("not JSON") << 200 << ""
                                  << "register_failed_unknown_error";
    }
    // The counter starts at 2, so a failure wrongly counted as a success would reach 3 and the
    // assertion below would catch it.
    void failures() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        setCount(2);
        Json script{{"path", "/api/v1/passport/auth/register"}, {"status", status}};
        // An empty body column stands for an HTML answer, sent as a raw body that cannot be parsed
        // as JSON.
        if (body.isEmpty())
            script["rawBody"] = "<html>";
        else
            script["body"] = Json::parse(body.toStdString());
        env_->backend().script(script);
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "");
        submit();
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::red(message)});
        QCOMPARE(count(), qint64(2));
        QCOMPARE(routes(), QStringList({"/", "/register"}));
        QVERIFY(!controller_->isRegistering());
        QCOMPARE(controller_->email(), email);
        QCOMPARE(controller_->password(), kPassword);
        // A failed registration leaves no remembered address behind.
        QVERIFY(!prefString(keyName(pref::USER_EMAIL)));
    }

    // The third registration brings REG_COUNT to 3: the next one is refused, and still after a
    // sign-out, which keeps the counter.
    void limitHoldsOverASignOut() {
        // Starting from 2, this third successful registration brings the counter to the limit of
        // 3.
        setCount(2);
        fill(freshEmail(), kPassword, kPassword, "");
        submit();
        QCOMPARE(count(), qint64(3));
        env_->messages().clear();

        registry().remove<LoginController>();
        // The session is marked as signed in and the app page put on top, so signOut runs its full
        // path back to the splash page.
        sessionState().setSignedOut(false);
        env_->router().replaceAll("/fullapp");
        runTask([this]() -> QCoro::Task<> { co_await session_->signOut(); });
        QCOMPARE(routes(), QStringList{"/"});
        QCOMPARE(count(), qint64(3));

        openFrom("/");
        fill(freshEmail(), kPassword, kPassword, "");
        submit();
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::red("register_too_many_times")});
        // Still one recorded request, the one from the third registration; the refused fourth
        // attempt sends nothing.
        QCOMPARE(calls().size(), size_t(1));
        QCOMPARE(count(), qint64(3));
    }

    // Left while the request ran: the account still counts and is remembered, and the page on top
    // now stays where it is.
    void leftDuringTheRequest() {
        Clock::setTimeScale(1.0); // the request's time-outs unscaled: the backend answers late on purpose
        // Only the next request on this route is answered, after 300 ms, which leaves time to
        // leave the page while it is still running.
        env_->backend().script({{"path", "/api/v1/passport/auth/register"}, {"delayMs", 300}, {"times", 1}});
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "");
        controller_->registerPressed();
        // Popping the registration page while the request is still pending deletes its controller
        // immediately.
        env_->router().back();
        QVERIFY(!registry().isRegistered<RegisterController>());
        // The late answer is still handled even with no controller left: the counter goes from 0
        // to 1.
        QTRY_VERIFY_WITH_TIMEOUT(count() == 1, 10000);
        QCOMPARE(env_->messages().messages(), QStringList{MessageLog::green("snack_register_success")});
        // With the registration already gone, no sign-in page is pushed over the splash page.
        QCOMPARE(routes(), QStringList{"/"});
        QTRY_COMPARE(prefString(keyName(pref::USER_EMAIL)).value_or(QString()), email);
    }

    void signInLink_data() {
        QTest::addColumn<QString>("below");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("opened on the splash page") << "/" << QStringList{"/", "/login"};
        QTest::newRow("opened from the sign-in page") << "/login" << QStringList{"/", "/login"};
    }
    void signInLink() {
        QFETCH(QString, below);
        QFETCH(QStringList, after);
        registry().remove<RegisterController>();
        openFrom(below);
        // depth() - 2 is the entry just below the registration, the page the link should return to
        // when it is the sign-in page.
        const int belowId = env_->router().entries()[env_->router().depth() - 2].id;
        // The current route arguments are passed along, carrying "fromLogin" when the registration
        // was opened over the sign-in page.
        controller_->signInPressed(env_->router().arguments());
        QCOMPARE(routes(), after);
        // Back to the very page below, or a new sign-in page in place of the registration.
        QCOMPARE(env_->router().currentId() == belowId, below == "/login");
        QVERIFY(!registry().isRegistered<RegisterController>());
    }

    void oneControllerPerPage() {
        controller_->setEmail("typed@kivo.test");
        controller_->setShowPassword(true);
        // forPage returns the controller already registered for the page and keeps its typed
        // state.
        QCOMPARE(RegisterController::forPage(env_->router()), controller_.data());
        registry().remove<RegisterController>();
        // Once that controller is removed, forPage makes a new one with an empty address and the
        // password hidden.
        RegisterController* fresh = RegisterController::forPage(env_->router());
        QCOMPARE(fresh->email(), QString());
        QVERIFY(!fresh->showPassword());
        // Pointing controller_ at the new instance keeps submit() and cleanup working on the live
        // controller.
        controller_ = fresh;
    }

    // The forms as the pages get them (AccountPages): the registration opened over the sign-in page
    // was made with that page's form, which it fills on the way back.
    void pagesFormsFillTheSignInBelow() {
        registry().remove<RegisterController>();
        env_->router().replaceAll("/");
        env_->router().push("/login");
        // The forms come from AccountPages built on the router, not from openFrom. The
        // registration form made here has to find the sign-in form below it by itself.
        AccountPages pages(AccountPages::Parts::registered(&env_->router()));
        QPointer<LoginController> login = pages.loginForm();
        env_->router().bindController("LoginController");
        env_->router().push("/register", QVariantMap{{"fromLogin", true}});
        controller_ = pages.registerForm();
        env_->router().bindController("RegisterController");
        // forPage resolves to the same controller that AccountPages handed out.
        QCOMPARE(RegisterController::forPage(env_->router()), controller_.data());
        const QString email = freshEmail();
        fill(email, kPassword, kPassword, "KV8DEMO1");
        submit();
        QCOMPARE(routes(), QStringList({"/", "/login"}));
        QVERIFY(login);
        QCOMPARE(login->email(), email);
        QCOMPARE(login->password(), kPassword);
    }
};

// Runs every private slot as one test, with initTestCase and cleanupTestCase around the whole run
// and init and cleanup around each case.
QTEST_MAIN(RegisterTest)
#include "test_register.moc"
