// The sign-in against the dev backend: the validators, the request the backend sees, the stored
// values, the messages and the route after it, and every way it fails.
#include "account/AccountValidators.h"
#include "account/LoginController.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "platform/DataProtection.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/kit/Messages.h"
#include "support/AccountKit.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace {
// The credentials the dev backend accepts: goodSignIn reaches the tab frame with them, and the
// failures cases script a bad answer before sending them.
const QString kEmail = QStringLiteral("demo@kivo.test");
const QString kPassword = QStringLiteral("demo-password");

// Turns a JSON value into a QString so that QCOMPARE prints both sides when a check fails.
QString str(const Json& j) {
    return jsonText(j);
}

// The file-key protection, refusing to protect one text.
class RefusingProtection final : public DataProtection {
public:
    // Takes ownership of the real protection. The refused bytes are compared exactly, so only that
    // one plaintext is turned away.
    RefusingProtection(std::unique_ptr<DataProtection> inner, QByteArray refused)
        : inner_(std::move(inner))
        , refused_(std::move(refused)) {}
    // Returns no value only for the refused text. Any other text goes to the wrapped protection,
    // so every other value is still sealed as usual.
    std::optional<QByteArray> protect(const QByteArray& plain) override {
        if (plain == refused_) return std::nullopt;
        return inner_->protect(plain);
    }
    // Unprotecting always passes through, so values sealed earlier still read back.
    std::optional<QByteArray> unprotect(const QByteArray& data) override { return inner_->unprotect(data); }

private:
    std::unique_ptr<DataProtection> inner_;
    QByteArray refused_;
};

} // namespace

// Each case runs between beginCase and endCase of the account-flow environment, which supplies the
// dev backend, services, registry and controllers used below.
class SignInTest : public QObject, private AccountFlowEnv {
    Q_OBJECT
    QPointer<LoginController> controller_;

    // The calls that reached a route, by path.
    Json calls(const std::string& path) { return routeCalls(*backend_, path); }
    // Fills both fields and presses the button, then waits up to 10 s for the controller to stop
    // signing in. It also returns at once when validation stops the press, because no sign-in
    // starts.
    void signIn(const QString& email, const QString& password) {
        controller_->setEmail(email);
        controller_->setPassword(password);
        controller_->signInPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->isSigningIn(), 10000);
    }
    // The router's stack from the bottom up: init gives {"/", "/login"}, and a sign-in that
    // succeeds leaves {"/fullapp"} alone.
    QStringList routes() const { return services_->router.stack(); }

private slots:
    // Every case talks to the dev backend, so the run stops here if it is down.
    void initTestCase() { QVERIFY(backend_->isRunning()); }
    // The login page is pushed over the start page, so a failed sign-in can be seen to leave the
    // stack as it was.
    void init() {
        beginCase();
        services_->router.replaceAll("/");
        services_->router.push("/login");
        // Registered in the registry so that LoginController::forPage finds this instance. The
        // QPointer goes null if the registry deletes it.
        controller_ = registry().put(new LoginController(LoginService(controllers_.user), services_->router));
    }
    // Drops the controller and the signed-in user, so no case starts with the state of the one
    // before.
    void cleanup() {
        registry().remove<LoginController>();
        if (auto* user = registry().find<UserController>()) user->resetUserController();
        endCase();
    }

    // An empty message column means the text is accepted.
    void emailAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "user@example.com"
                               << "";
        QTest::newRow("bracketed address") << "user@[192.168.0.1]"
                                           << "";
        QTest::newRow("quoted local part with a blank") << "\"john doe\"@example.com"
                                                        << "";
        QTest::newRow("dotted local part, hyphenated domain") << "a.b-c@mail.ex-ample.org"
                                                              << "";
        // The last label needs letters only, one is enough.
        QTest::newRow("one-letter labels") << "a@b.c"
                                           << "";
        QTest::newRow("one-letter last label") << "user@mail.example.x"
                                               << "";
        // Empty text has its own message, separate from the one for malformed text.
        QTest::newRow("empty") << ""
                               << "please_enter_email";
        QTest::newRow("single label") << "user@localhost"
                                      << "please_enter_valid_email";
        QTest::newRow("digit in the last label") << "a@example.c0m"
                                                 << "please_enter_valid_email";
        QTest::newRow("blank in the local part") << "jo hn@example.com"
                                                 << "please_enter_valid_email";
        QTest::newRow("two dots") << "a..b@example.com"
                                  << "please_enter_valid_email";
        // Blanks at either end are not trimmed away: the text is rejected as it stands.
        QTest::newRow("leading blank") << " a@example.com"
                                       << "please_enter_valid_email";
        QTest::newRow("trailing blank") << "a@example.com "
                                        << "please_enter_valid_email";
        QTest::newRow("trailing line break") << "a@example.com\n"
                                             << "please_enter_valid_email";
        // Unicode spacing characters inside an unquoted local part are rejected just like an ASCII
        // blank.
        QTest::newRow("no-break space")
            << QString::fromUtf8("a\u00A0b@example.com") << "please_enter_valid_email";
        QTest::newRow("byte order mark")
            << QString::fromUtf8("a\uFEFFb@example.com") << "please_enter_valid_email";
        QTest::newRow("en quad") << QString::fromUtf8("a\u2000b@example.com") << "please_enter_valid_email";
        QTest::newRow("hair space") << QString::fromUtf8("a\u200Ab@example.com")
                                    << "please_enter_valid_email";
        QTest::newRow("ideographic space")
            << QString::fromUtf8("a\u3000b@example.com") << "please_enter_valid_email";
        // Quotes allow a blank (the "john doe" row) but not a line break.
        QTest::newRow("line break in quotes") << "\"a\nb\"@example.com"
                                              << "please_enter_valid_email";
        QTest::newRow("no at sign") << "example.com"
                                    << "please_enter_valid_email";
    }
    // validateEmail returns no value when the text is valid, and a message key otherwise.
    // isValidEmail is true exactly for the rows with an empty message, and empty text is never
    // valid.
    void emailAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(validateEmail(text).value_or(QString()), message);
        QCOMPARE(isValidEmail(text), text.isEmpty() ? false : message.isEmpty());
    }

    // Only lengths of 8 to 16 characters pass. The rows test both edges: 7 and 17 fail, while 8
    // and 16 pass.
    void passwordLengths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "please_enter_password";
        QTest::newRow("7") << QString(7, u'x') << "invalid_password_format";
        QTest::newRow("8") << QString(8, u'x') << "";
        QTest::newRow("16") << QString(16, u'x') << "";
        QTest::newRow("17") << QString(17, u'x') << "invalid_password_format";
        // Only the length is checked, so eight blanks pass.
        QTest::newRow("8 blanks") << QString(8, u' ') << "";
    }
    // An empty expected message means validatePassword returned no value.
    void passwordLengths() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(validatePassword(text).value_or(QString()), message);
    }

    // An invalid form shows its messages and sends nothing.
    void invalidFormSendsNothing() {
        // Both fields are bad: "c0m" has a digit in the last label and "short" has 5 characters.
        // Both messages appear together, so the email check does not stop the password check.
        signIn("a@example.c0m", "short");
        QCOMPARE(controller_->emailError(), QStringLiteral("please_enter_valid_email"));
        QCOMPARE(controller_->passwordError(), QStringLiteral("invalid_password_format"));
        // Validation stops the press before any request reaches the backend.
        QCOMPARE(calls("/api/v1/passport/auth/login").size(), size_t(0));
        QCOMPARE(routes(), QStringList({"/", "/login"}));
    }

    void goodSignIn() {
        // Real time, so the pause measured below is the one the user sees.
        Clock::setTimeScale(1.0);
        QElapsedTimer clock;
        qint64 successAt = -1, leftAt = -1;
        // Records only the first moment "login_success" is shown; the next lambda records the
        // first arrival at "/fullapp".
        connect(&services_->messages, &Messages::changed, this, [&] {
            if (services_->messages.text() == "login_success" && successAt < 0) successAt = clock.elapsed();
        });
        connect(&services_->router, &Router::currentChanged, this, [&] {
            if (services_->router.current() == "/fullapp" && leftAt < 0) leftAt = clock.elapsed();
        });
        clock.start();
        {
            // Captures log lines only while in scope. The block ends it before the request checks
            // below.
            LogCapture capture;
            signIn(kEmail, kPassword);
            // The request was logged, and the password in it masked.
            const QStringList lines = LogCapture::lines();
            QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
                return l.contains("passport/auth/login") && l.contains("password=***");
            }));
            // No log line may hold the plain password anywhere, masked request or not.
            for (const QString& line : lines)
                QVERIFY2(!line.contains(kPassword), qPrintable(line));
        }
        // The lambdas capture locals by reference, so they are cut off before this case returns.
        disconnect(&services_->messages, nullptr, this, nullptr);
        disconnect(&services_->router, nullptr, this, nullptr);

        const Json login = calls("/api/v1/passport/auth/login");
        QCOMPARE(login.size(), size_t(1));
        // The credentials travel as query parameters of a POST, and the request body stays empty.
        QCOMPARE(str(login[0]["call"]["method"]), QStringLiteral("POST"));
        QCOMPARE(str(login[0]["call"]["query"]),
                 str(Json{{"email", kEmail.toStdString()}, {"password", kPassword.toStdString()}}));
        QCOMPARE(str(login[0]["body"]), QString());
        // After the login, the user record is fetched once, with the token and auth_data from the
        // login answer as query parameters.
        const Json info = calls("/api/v1/user/info");
        QCOMPARE(info.size(), size_t(1));
        QCOMPARE(str(info[0]["call"]["query"]["token"]), QStringLiteral("demo-token-0001"));
        QCOMPARE(str(info[0]["call"]["query"]["auth_data"]), QStringLiteral("demo-auth-0001"));

        // Exactly one message, and it is green.
        QCOMPARE(messages_->messages(), QStringList{MessageLog::green("login_success")});
        // The whole stack is replaced, so going back cannot return to the login page.
        QCOMPARE(routes(), QStringList{"/fullapp"});
        QVERIFY(successAt >= 0);
        // The route changes at least 1000 ms after the success message is shown; the elapsed
        // difference is printed if it is shorter.
        QVERIFY2(leftAt - successAt >= 1000, qPrintable(QString::number(leftAt - successAt)));
        QCOMPARE(registry().find<UserController>()->userInfo()->email, kEmail);

        // Writes may still be pending in the store, so it is flushed before the file is read.
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
        const Json file = readJsonFile(data_->file("preferences.json"));
        QCOMPARE(str(file["USER_EMAIL"]), kEmail);
        // The stored password carries the "dp1:" prefix and never holds the plaintext, yet reading
        // it through the store gives the plaintext back.
        const std::string sealed = file.value("USER_PASSWORD", "");
        QVERIFY2(sealed.rfind("dp1:", 0) == 0, sealed.c_str());
        QVERIFY(sealed.find(kPassword.toStdString()) == std::string::npos);
        QCOMPARE(prefString(keyName(pref::USER_PASSWORD)).value_or(QString()), kPassword);
        QVERIFY(file.contains("USER_INFO"));
    }

    // Each row scripts one bad answer on one path. The backend's own message is shown only in the
    // 500 row that has one; the 400 row's message is replaced by the generic one.
    void failures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("500 with message") << "/api/v1/passport/auth/login" << 500 << R"({"message":"X"})"
                                          << "X" << false;
        QTest::newRow("500 without message") << "/api/v1/passport/auth/login" << 500 << "{}"
                                             << "login_failed_unknown_error" << false;
        QTest::newRow("400") << "/api/v1/passport/auth/login" << 400 << R"({"message":"X"})"
                             << "login_failed_unknown_error" << false;
        QTest::newRow("403") << "/api/v1/passport/auth/login" << 403 << "{}"
                             << "login_failed_unknown_error" << false;
        // A 200 answer that lacks auth_data counts as a failed sign-in and stores no token.
        QTest::newRow("no auth_data") << "/api/v1/passport/auth/login" << 200 << R"({"data":{"token":"t"}})"
                                      << "login_failed_unknown_error" << false;
        // The login itself succeeded here, so its token is kept even though the user record
        // failed.
        QTest::newRow("user info 500") << "/api/v1/user/info" << 500 << R"({"message":"Y"})"
                                       << "login_failed_unknown_error" << true;
    }
    void failures() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(bool, tokenStored);
        // The scripted answer replaces the backend's normal reply on that path.
        backend_->script(
            {{"path", path.toStdString()}, {"status", status}, {"body", Json::parse(body.toStdString())}});
        signIn(kEmail, kPassword);
        // Exactly one message, red.
        QCOMPARE(messages_->messages(), QStringList{MessageLog::red(message)});
        QVERIFY(!controller_->isSigningIn());
        QCOMPARE(routes(), QStringList({"/", "/login"}));
        // Both fields keep what was typed, so the user can press again without retyping.
        QCOMPARE(controller_->email(), kEmail);
        QCOMPARE(controller_->password(), kPassword);
        // A good sign-in answer stays stored even when the user record could not be loaded: the
        // next start signs in by itself.
        QCOMPARE(prefString(keyName(pref::token)).has_value(), tokenStored);
        // The password is stored only after the whole sign-in succeeds.
        QVERIFY(!prefString(keyName(pref::USER_PASSWORD)));
    }

    // Two presses in the same event-loop turn. The second comes while the first is already running
    // and starts no second request.
    void enterAndButtonInOneTurnSignInOnce() {
        controller_->setEmail(kEmail);
        controller_->setPassword(kPassword);
        controller_->signInPressed(); // Enter in the password field
        controller_->signInPressed(); // the button
        // The request is asynchronous, so the controller is still signing in right after both
        // presses.
        QVERIFY(controller_->isSigningIn());
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->isSigningIn(), 10000);
        QCOMPARE(calls("/api/v1/passport/auth/login").size(), size_t(1));
        QCOMPARE(routes(), QStringList{"/fullapp"});
    }

    // Remembering the password is best-effort: a protection that fails leaves no password behind
    // and the user still reaches the tab frame.
    void failingPasswordProtectionStillSignsIn() {
        // The real file-key protection, wrapped so that only the password's bytes fail to be
        // sealed.
        DataProtection::install(std::make_unique<RefusingProtection>(
            makeFileKeyDataProtection(data_->file("kivovpn.key")), kPassword.toUtf8()));
        signIn(kEmail, kPassword);
        // The user hears that the password was not kept, once, beside the sign-in's success.
        QStringList shown = messages_->messages();
        // Each message is counted on its own, so order does not matter, but the total must be two.
        QCOMPARE(shown.count(MessageLog::green("login_success")), 1);
        QCOMPARE(shown.count(MessageLog::red("secure_storage_failed")), 1);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(routes(), QStringList{"/fullapp"});
        // The email is still remembered; only the password is missing.
        QCOMPARE(prefString(keyName(pref::USER_EMAIL)).value_or(QString()), kEmail);
        QVERIFY(!prefString(keyName(pref::USER_PASSWORD)));
        // Later writes are not held back by the password that could not be protected.
        bool written = false;
        // setPreference reports whether the write succeeded.
        runTask([&]() -> QCoro::Task<> { written = co_await setPreference(keyName(pref::REG_COUNT), 1); });
        QVERIFY(written);
        const Json file = readJsonFile(data_->file("preferences.json"));
        QVERIFY(!file.contains("USER_PASSWORD"));
        QVERIFY(file.contains("token"));
    }

    // Route arguments are used only when both are given. Otherwise the stored pair is used, and
    // only if a password is stored.
    void prefill_data() {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("storedPassword");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("route arguments")
            << QVariantMap{{"userEmail", "new@kivo.test"}, {"userPassword", "new-password"}} << true
            << "new@kivo.test"
            << "new-password";
        QTest::newRow("only userEmail: the stored pair")
            << QVariantMap{{"userEmail", "new@kivo.test"}} << true << "kept@kivo.test"
            << "kept-password";
        QTest::newRow("no arguments: the stored pair") << QVariantMap{} << true << "kept@kivo.test"
                                                       << "kept-password";
        // The email is stored here but the password is not, so both fields stay empty.
        QTest::newRow("no stored password: nothing") << QVariantMap{} << false << ""
                                                     << "";
    }
    void prefill() {
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, storedPassword);
        QFETCH(QString, email);
        QFETCH(QString, password);
        // The stored pair is written before the prefill reads it.
        runTask([&]() -> QCoro::Task<> {
            co_await setStringPreference(keyName(pref::USER_EMAIL), "kept@kivo.test");
            if (storedPassword) co_await setStringPreference(keyName(pref::USER_PASSWORD), "kept-password");
        });
        controller_->prefillLoginForm(arguments);
        QCOMPARE(controller_->email(), email);
        QCOMPARE(controller_->password(), password);
    }

    // The page's controller is the registered one; a new registration starts with empty fields.
    void oneControllerPerPage() {
        controller_->setEmail("typed@kivo.test");
        // forPage hands back the registered instance, which still holds the typed email.
        QCOMPARE(LoginController::forPage(services_->router), controller_.data());
        registry().remove<LoginController>();
        // Once the registered one is removed, forPage still returns a controller, and its fields
        // are empty.
        LoginController* fresh = LoginController::forPage(services_->router);
        QVERIFY(fresh != nullptr);
        QCOMPARE(fresh->email(), QString());
        // Keeps the new one for the rest of the case and for cleanup.
        controller_ = fresh;
    }
};

// Runs each private slot as a test case, and each *_data slot supplies the rows for the slot of
// the same name.
QTEST_MAIN(SignInTest)
#include "test_sign_in.moc"
