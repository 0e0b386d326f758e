// Calls of the proxy core's local controller through the client: they keep their method, address and
// body, never carry the sign-in, never take the test proxy, and a 403 from that port signs nobody out.
#include "data/ApiClient.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QTest>
#include <memory>

using namespace kivo;
using test::DevBackend;

namespace {
// Fixtures are read from the source tree, so the tests do not depend on the build directory.
QString fixture(const QString& name) {
    return test::sourceDir() + QStringLiteral("/tests/data/fixtures/api/") + name;
}
// Strings come out without their JSON quotes; anything else is dumped, so a logged body can be
// compared with body.dump().
QString str(const Json& j) {
    return QString::fromStdString(j.is_string() ? j.get<std::string>() : j.dump());
}
} // namespace

class TestApiCore : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> core; // stands in for the core's controller on its fixed port
    // A fresh data directory for each test, dropped again in cleanup().
    std::unique_ptr<test::TestDataDir> dataDir;
    InstallSettings settings;

private slots:
    void initTestCase() {
        QVERIFY(loadInstallSettingsFile(fixture("settings.json"), settings));
        settings.testHttpProxy = QStringLiteral("127.0.0.1:9"); // nothing listens: a proxied call would fail
        // The port here is the one the expected URL in putKeepsCallWithoutSignIn names.
        core = std::make_unique<DevBackend>(fixture("settings.json"), fixture("backend-data.json"), 30027);
        QVERIFY(core->isRunning());
    }

    void init() {
        dataDir = std::make_unique<test::TestDataDir>();
        core->reset();
        // A token and auth data are stored so that there is a sign-in the core calls could wrongly
        // carry.
        test::runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(QString::fromLatin1(pref::token), "core-token");
            co_await setStringPreference(QString::fromLatin1(pref::auth_data), "core-auth");
        });
    }

    void cleanup() { dataDir.reset(); }

    void putKeepsCallWithoutSignIn() {
        core->script({{"path", "/configs"}, {"status", 200}, {"body", Json::object()}, {"answer", "plain"}});
        ApiClient client(settings);
        ApiResponse response;
        const Json body = {{"path", "/tmp/profile.yaml"}, {"payload", ""}};
        test::runTask([&]() -> QCoro::Task<> {
            try {
                // An ApiError is only logged: the response then keeps its default status and the
                // QCOMPARE below reports the failure.
                response = co_await putCoreConfigs(client, body, Json{{"force", true}});
            } catch (const ApiError& e) {
                qWarning() << e.message() << str(e.body());
            }
        });
        QCOMPARE(response.status, 200);
        const Json log = core->requestLog();
        // Exactly one entry: the call reached the core directly, since going through the dead test
        // proxy would have left the log empty.
        QCOMPARE(log.size(), 1u);
        const Json& e = log[0];
        QCOMPARE(str(e["method"]), QStringLiteral("PUT"));
        // The third argument to putCoreConfigs becomes the query string, so force=true must appear
        // here.
        QCOMPARE(str(e["url"]), QStringLiteral("http://127.0.0.1:30027/configs?force=true"));
        QCOMPARE(str(e["body"]), QString::fromStdString(body.dump()));
        QVERIFY(!str(e["url"]).contains("token"));
    }

    void forbiddenFromCoreSignsNobodyOut() {
        core->script({{"path", "/configs"},
                      {"status", 403},
                      {"body", {{"message", "forbidden"}}},
                      {"answer", "plain"}});
        int signOuts = 0;
        // The session starts signed in and the handler counts calls, so any sign-out triggered by
        // the 403 would show up in signOuts.
        sessionState().setSignedOut(false);
        sessionState().setSignOutHandler([&](const QString&) { ++signOuts; });
        ApiClient client(settings);
        int status = 0;
        test::runTask([&]() -> QCoro::Task<> {
            try {
                co_await putCoreConfigs(client, Json::object(), Json::object());
            } catch (const ApiError& e) {
                status = e.status();
            }
        });
        // The handler captures signOuts by reference, so it is removed before that local goes out
        // of scope.
        sessionState().setSignOutHandler({});
        sessionState().setSignedOut(true);
        QCOMPARE(status, 403);
        QCOMPARE(signOuts, 0);
    }
};

QTEST_GUILESS_MAIN(TestApiCore)
#include "test_api_core.moc"
