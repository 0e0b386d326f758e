// Address discovery against the dev backend: every candidate host name reaches it through the test
// proxy, and each host is made alive, dead, slow or hanging by scripting its probe answer.
#include "base/Clock.h"
#include "base/Crypto.h"
#include "data/ApiClient.h"
#include "data/ApiDiscovery.h"
#include "data/ApiEndpoint.h"
#include "data/InstallSettings.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

using namespace kivo;
using namespace std::chrono_literals;
using test::DevBackend;

namespace {
// The configured gateway base: an AWS gateway host, signed with SigV4 by the pipeline.
const QString kBase = QStringLiteral("http://kv7x1y2z.execute-api.ap-east-1.amazonaws.com/default/kivoapi");
const QString kBaseHost = QStringLiteral("kv7x1y2z.execute-api.ap-east-1.amazonaws.com");
const QString kIpA = QStringLiteral("http://203.0.113.10/default/kivoapi");
const QString kIpB = QStringLiteral("http://203.0.113.11/default/kivoapi");
const QString kIpC = QStringLiteral("http://203.0.113.12/default/kivoapi");
const QString kDomain = QStringLiteral("http://api.kivo.test/default/kivoapi");
const QString kDomainB = QStringLiteral("http://api2.kivo.test/default/kivoapi");
const QString kKeyPair = QStringLiteral("http://service-k1a2b3.gz.apigw.tencentcs.com/release");
const QString kBackupIp = QStringLiteral("http://198.51.100.20/default/kivoapi"); // in the demo backup list
const ApiEndpointValue kEarlier{QStringLiteral("http://earlier.kivo.test/default/kivoapi"), "k0", "s0"};

QString hostOf(const QString& address) {
    return QUrl(address).host();
}

Json entry(const QString& address, const QString& key = {}, const QString& secret = {}) {
    return Json{{"api_address", address.toStdString()},
                {"api_key", key.toStdString()},
                {"api_key_secret", secret.toStdString()}};
}

QString str(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump());
}

Json readJsonFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// A loopback port nobody listens on: connecting is refused at once. It stays bound (not listening)
// for the whole run: a port only freed could be handed to a server of another test of the same run,
// which would then get our requests.
int closedPort() {
    static QTcpSocket* const holder = [] {
        auto* s = new QTcpSocket;
        s->bind(QHostAddress::LocalHost, 0);
        return s;
    }();
    return holder->localPort();
}
} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<ApiClient> client;
    // Clients a case replaced; kept to the end, as probes of theirs may still be on their way.
    std::vector<std::unique_ptr<ApiClient>> retired;
    std::unique_ptr<test::TestDataDir> dataDir;
    InstallSettings base;
    Json devSettings;

    // The installation: its built-in list (enciphered here the way the build does it) and mirrors.
    void install(const Json& apis, const QStringList& mirrors = {}) {
        InstallSettings s = base;
        s.apiBaseUrl = kBase;
        s.testHttpProxy = backend->hostPort();
        s.secrets.addressList =
            aesEncrypt(QString::fromStdString(Json{{"apis", apis}}.dump()), s.secrets.addressListKey);
        s.mirrorUrls = mirrors;
        client->setSettings(s);
    }
    QString mirror(int n) const { return backend->url(QStringLiteral("/mirror%1/kivo-apis.json").arg(n)); }

    // Probe answers of one host.
    void dead(const QString& address) {
        backend->script({{"host", hostOf(address).toStdString()},
                         {"path", "/api/v1/hello"},
                         {"status", 502},
                         {"rawBody", "host unreachable"}});
    }
    void after(const QString& address, std::chrono::milliseconds delay) {
        backend->script({{"host", hostOf(address).toStdString()},
                         {"path", "/api/v1/hello"},
                         {"delayMs", Clock::scaled(delay)}});
    }
    void hanging(const QString& address) {
        backend->script({{"host", hostOf(address).toStdString()}, {"path", "/api/v1/hello"}, {"hang", true}});
    }
    void answersFalse(const QString& address) {
        backend->script({{"host", hostOf(address).toStdString()},
                         {"path", "/api/v1/hello"},
                         {"body", {{"data", false}}}});
    }

    // Hosts whose probe reached the backend, in arrival order.
    QStringList probedHosts() {
        QStringList hosts;
        for (const auto& e : backend->requestLog()) {
            if (e.contains("call") && e["call"]["path"] == "/api/v1/hello") hosts << str(e["host"]);
        }
        return hosts;
    }
    QStringList requestedPaths() {
        QStringList paths;
        for (const auto& e : backend->requestLog())
            paths << str(e["path"]);
        return paths;
    }

    void discover() {
        test::runTask([this]() -> QCoro::Task<> { co_await discoverApiAddress(*client); });
    }

    // A wrapped request to a dead gateway, with the built-in list holding one live IP entry: true
    // when it timed out; waits for a background discovery it started to end.
    bool gatewayRequestTimesOut() {
        install(Json::array({entry(kIpC)}));
        dead(kBase);
        backend->script({{"path", "/api/v1/user/info"}, {"hang", true}});
        bool timedOut = false;
        test::runTask([&]() -> QCoro::Task<> {
            try {
                co_await apiGet(*client, kBase + QStringLiteral("/api/v1/user/info"));
            } catch (const ApiError& e) {
                timedOut = e.isTimeout();
            }
            for (int i = 0; i < 200 && client->rediscoveryRunning(); ++i)
                co_await Clock::sleepFor(1s);
        });
        return timedOut;
    }

    void compareEndpoint(const ApiEndpointValue& expected) {
        const ApiEndpointValue now = client->endpoint();
        QCOMPARE(now.address, expected.address);
        QCOMPARE(now.keyId, expected.keyId);
        QCOMPARE(now.keySecret, expected.keySecret);
    }

private slots:
    void initTestCase() {
        const QString settingsPath = test::buildDir() + QStringLiteral("/kivovpn-settings.json");
        QVERIFY(loadInstallSettingsFile(settingsPath, base));
        devSettings = readJsonFile(test::sourceDir() + QStringLiteral("/settings/dev-settings.json"));
        backend = std::make_unique<DevBackend>(
            settingsPath, test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend->isRunning());
        // 15 s time-outs and 3 s delays pass in a twentieth of the time.
        Clock::setTimeScale(0.05);
        // One client for every case: probes that lost a race may still be on their way.
        client = std::make_unique<ApiClient>(base);
    }

    void init() {
        dataDir = std::make_unique<test::TestDataDir>();
        backend->reset();
        client->setSettings(base);
        client->resetEndpoint();
    }

    void cleanup() {
        client->setRediscoveryHook({}); // a case that installed it takes it away again
        backend->releaseHanging();
        // Let probes that lost their race finish before the next case resets the backend.
        test::runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(3s); });
        dataDir.reset();
    }

    void cleanupTestCase() {
        Clock::setTimeScale(1.0);
        backend.reset();
    }

    void builtInListIsEncipheredAtBuildTime() {
        const auto plain = aesDecrypt(base.secrets.addressList, base.secrets.addressListKey);
        QVERIFY(plain);
        const Json list = Json::parse(plain->toStdString(), nullptr, false);
        QVERIFY(list == devSettings["secrets"]["addressListPlain"]);
        QCOMPARE(base.mirrorUrls.size(), 4);
    }

    void ipAddressTest_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ip");
        QTest::newRow("IP base") << kIpA << true;
        QTest::newRow("IP with port") << "https://10.0.0.1:8443/x" << true;
        QTest::newRow("four groups inside a host name") << "http://cdn-1.2.3.4.example.net/kivo" << true;
        QTest::newRow("host name") << kDomain << false;
        QTest::newRow("three groups") << "http://v1.2.3.example.net/kivo" << false;
        QTest::newRow("gateway") << kKeyPair << false;
    }
    void ipAddressTest() {
        QFETCH(QString, address);
        QFETCH(bool, ip);
        QCOMPARE(isIpApiAddress(address), ip);
    }

    // The domain list is raced only after the whole IP race failed.
    void slowIpBeatsFasterDomain() {
        install(Json::array({entry(kIpA), entry(kDomain)}));
        dead(kBase);
        after(kIpA, 3s);
        after(kDomain, 1s);
        discover();
        compareEndpoint({kIpA, {}, {}});
        const QStringList hosts = probedHosts();
        QVERIFY2(!hosts.contains(hostOf(kDomain)), qPrintable(hosts.join(u' ')));
        QVERIFY(hosts.contains(hostOf(kIpA)));
        QVERIFY(hosts.contains(kBaseHost));
    }

    void firstLiveAnswerInTimeWins_data() {
        QTest::addColumn<QString>("firstState");  // of kIpA, listed first
        QTest::addColumn<QString>("secondState"); // of kIpB
        QTest::newRow("earlier entry hangs") << "hang"
                                             << "alive";
        QTest::newRow("earlier entry answers data false") << "false"
                                                          << "slow";
        QTest::newRow("earlier entry is refused") << "dead"
                                                  << "slow";
        QTest::newRow("earlier entry is slower") << "slower"
                                                 << "slow";
    }
    void firstLiveAnswerInTimeWins() {
        QFETCH(QString, firstState);
        QFETCH(QString, secondState);
        client->setEndpoint(kEarlier);
        install(Json::array({entry(kIpA, "kA", "sA"), entry(kIpB, "kB", "sB")}));
        dead(kBase);
        if (firstState == "hang") hanging(kIpA);
        if (firstState == "false") answersFalse(kIpA);
        if (firstState == "dead") dead(kIpA);
        if (firstState == "slower") after(kIpA, 8s); // alive, but later than the other one
        if (secondState == "slow") after(kIpB, 1s);
        discover();
        compareEndpoint({kIpB, "kB", "sB"});
    }

    void configuredBaseWinsWhenBuiltInIpsAreDead() {
        client->setEndpoint(kEarlier);
        install(Json::array({entry(kIpA, "kA", "sA"), entry(kIpB), entry(kDomain)}));
        dead(kIpA);
        dead(kIpB);
        discover();
        compareEndpoint({kBase, {}, {}});
        // The base's probe went out wrapped and signed for the AWS gateway.
        bool seen = false;
        for (const auto& e : backend->requestLog()) {
            if (str(e["host"]) != kBaseHost) continue;
            seen = true;
            QCOMPARE(str(e["gateway"]), QStringLiteral("sigV4"));
            QVERIFY(!e.contains("refused"));
            QCOMPARE(str(e["wrap"]["request_path"]), QStringLiteral("/api/v1/hello"));
        }
        QVERIFY(seen);
        QVERIFY(!probedHosts().contains(hostOf(kDomain)));
    }

    void probeIsTheCandidateAddressPlusHello() {
        install(Json::array({entry(kIpA)}));
        dead(kBase);
        discover();
        compareEndpoint({kIpA, {}, {}});
        bool seen = false;
        for (const auto& e : backend->requestLog()) {
            if (str(e["host"]) != hostOf(kIpA)) continue;
            seen = true;
            QCOMPARE(str(e["method"]), QStringLiteral("GET"));
            QCOMPARE(str(e["url"]), kIpA + QStringLiteral("/api/v1/hello"));
        }
        QVERIFY(seen);
    }

    void keyPairCandidateIsSignedWithItsOwnKeys_data() {
        QTest::addColumn<bool>("rightSecret");
        QTest::newRow("its own keys") << true;
        QTest::newRow("a wrong secret") << false;
    }
    void keyPairCandidateIsSignedWithItsOwnKeys() {
        QFETCH(bool, rightSecret);
        const QString keyId = str(devSettings["devGateway"]["keyId"]);
        const QString secret = str(devSettings["devGateway"]["keySecret"]) + (rightSecret ? "" : "x");
        // The address in use is another key-pair gateway with keys the backend refuses.
        client->setEndpoint({QStringLiteral("http://service-other.gz.apigw.tencentcs.com/release"), "AKIDwrong",
                          "wrong-secret"});
        const ApiEndpointValue before = client->endpoint();
        install(Json::array({entry(kIpA), entry(kKeyPair, keyId, secret)}));
        dead(kIpA);
        dead(kBase);
        discover();
        if (rightSecret)
            compareEndpoint({kKeyPair, keyId, secret});
        else
            compareEndpoint(before);

        bool seen = false;
        for (const auto& e : backend->requestLog()) {
            if (str(e["host"]) != hostOf(kKeyPair)) continue;
            seen = true;
            QCOMPARE(str(e["gateway"]), QStringLiteral("keyPair"));
            QCOMPARE(str(e["path"]), QStringLiteral("/release"));
            QString authorization;
            for (const auto& h : e["headers"])
                if (str(h[0]).compare("authorization", Qt::CaseInsensitive) == 0) authorization = str(h[1]);
            QVERIFY2(authorization.contains(QStringLiteral("id=\"%1\"").arg(keyId)),
                     qPrintable(authorization));
            if (rightSecret) {
                QVERIFY(!e.contains("refused"));
                QCOMPARE(str(e["wrap"]["request_path"]), QStringLiteral("/api/v1/hello"));
            } else {
                QVERIFY(e.contains("refused"));
            }
        }
        QVERIFY(seen);
    }

    // A wrapped probe that times out is a dead candidate, not a reason for another discovery.
    void probeTimeOutStartsNoDiscovery() {
        const QString keyId = str(devSettings["devGateway"]["keyId"]);
        const QString secret = str(devSettings["devGateway"]["keySecret"]);
        install(Json::array({entry(kKeyPair, keyId, secret), entry(kDomain)}));
        dead(kBase);
        hanging(kKeyPair);
        after(kDomain, 1s);
        discover();
        compareEndpoint({kDomain, {}, {}});
        const int probes = probedHosts().size();
        // Past the key-pair probe's 15 s time-out.
        test::runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(20s); });
        QVERIFY(!client->rediscoveryRunning());
        QCOMPARE(probedHosts().size(), probes);
    }

    void mirrorsAreTriedInOrder() {
        client->setEndpoint(kEarlier);
        const QString refused = QStringLiteral("http://127.0.0.1:%1/kivo-apis.json").arg(closedPort());
        install(Json::array({entry(kIpA), entry(kDomain)}),
                {refused, mirror(1), mirror(2), mirror(3), mirror(4)});
        dead(kIpA);
        dead(kBase);
        dead(kDomain);
        backend->script({{"path", "/mirror1/kivo-apis.json"}, {"status", 404}, {"rawBody", "not found"}});
        backend->script({{"path", "/mirror2/kivo-apis.json"}, {"rawBody", "this is not a cipher text"}});
        discover();
        compareEndpoint({kBackupIp, {}, {}});
        QStringList mirrors;
        for (const QString& p : requestedPaths())
            if (p.startsWith(QLatin1String("/mirror"))) mirrors << p;
        QCOMPARE(mirrors, (QStringList{"/mirror1/kivo-apis.json", "/mirror2/kivo-apis.json",
                                       "/mirror3/kivo-apis.json"}));
    }

    void backupListIsTheMirrorsText() {
        install(Json::array(), {mirror(4)});
        QString text;
        test::runTask([&]() -> QCoro::Task<> { text = co_await fetchBackupApiList(client->settings()); });
        const Json list = Json::parse(text.toStdString(), nullptr, false);
        const Json demo = readJsonFile(test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(list == demo["backupApiList"]);
    }

    void everyMirrorDownLeavesTheAddress_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("refused, 500, empty, undecipherable") << "mixed";
        QTest::newRow("no mirrors configured") << "none";
        QTest::newRow("mirror list without live entry") << "dead entries";
    }
    void everyMirrorDownLeavesTheAddress() {
        QFETCH(QString, how);
        client->setEndpoint(kEarlier);
        QStringList mirrors;
        if (how == "mixed") {
            mirrors = {QStringLiteral("http://127.0.0.1:%1/kivo-apis.json").arg(closedPort()), mirror(1),
                       mirror(2), mirror(3)};
            backend->script({{"path", "/mirror1/kivo-apis.json"}, {"status", 500}, {"rawBody", "down"}});
            backend->script({{"path", "/mirror2/kivo-apis.json"}, {"rawBody", ""}});
            backend->script({{"path", "/mirror3/kivo-apis.json"}, {"rawBody", "@@@"}});
        } else if (how == "dead entries") {
            mirrors = {mirror(1)};
            dead(kBackupIp);
            dead(QStringLiteral("http://backup.kivo.test/"));
        }
        install(Json::array({entry(kIpA), entry(kDomain)}), mirrors);
        dead(kIpA);
        dead(kBase);
        dead(kDomain);
        discover();
        compareEndpoint(kEarlier);
    }

    void brokenListsEndTheDiscovery_data() {
        QTest::addColumn<QString>("cipher"); // the built-in list as installed
        QTest::addColumn<bool>("probes");    // whether any probe went out
        QTest::addColumn<QString>("winner"); // empty: the address stays
        const QString key = QStringLiteral("devAddressKey-0123456789");
        auto enc = [&](const Json& j) { return aesEncrypt(QString::fromStdString(j.dump()), key); };
        QTest::newRow("undecipherable") << "not-a-cipher" << false << "";
        QTest::newRow("not JSON") << aesEncrypt("{apis", key) << false << "";
        QTest::newRow("no apis array") << enc(Json{{"apis", {{"a", 1}}}}) << false << "";
        QTest::newRow("address not a text")
            << enc(Json{{"apis", Json::array({entry(kIpA), Json{{"api_address", 5}}})}}) << false << "";
        // A bad key fails only its own race: the domain race still runs.
        QTest::newRow("key not a text in the IP list")
            << enc(Json{{"apis", Json::array({Json{{"api_address", kIpA.toStdString()}, {"api_key", 7}},
                                              entry(kDomain)})}})
            << true << kDomain;
    }
    void brokenListsEndTheDiscovery() {
        QFETCH(QString, cipher);
        QFETCH(bool, probes);
        QFETCH(QString, winner);
        client->setEndpoint(kEarlier);
        install(Json::array(), {mirror(1)});
        InstallSettings s = client->settings();
        s.secrets.addressList = cipher;
        client->setSettings(s);
        discover();
        compareEndpoint(winner.isEmpty() ? kEarlier : ApiEndpointValue{winner, {}, {}});
        QCOMPARE(!probedHosts().isEmpty(), probes);
        if (probes) QVERIFY(!probedHosts().contains(hostOf(kIpA))); // its race never probed
    }

    void emptyRaceIsNotAlive() {
        install(Json::array());
        bool won = true;
        test::runTask([&]() -> QCoro::Task<> { won = co_await raceApiCandidates(Json::array(), *client); });
        QVERIFY(!won);
        QCOMPARE(probedHosts().size(), 0);
    }

    // Only the start-up installs the background discovery: in a program that did not run it (this
    // test binary) a timed-out gateway request leaves the address as it is.
    void noRediscoveryWithoutTheStartUp() {
        // A client as built and set up, not one a case has cleared.
        retired.push_back(std::exchange(client, std::make_unique<ApiClient>(base)));
        client->setSettings(base);
        client->resetEndpoint();
        QVERIFY(gatewayRequestTimesOut());
        compareEndpoint({kBase, {}, {}});
        QVERIFY(probedHosts().isEmpty());
    }

    // The client's background discovery runs after a wrapped request timed out.
    void timedOutGatewayRequestRediscovers() {
        installApiRediscovery(*client); // as the start-up does
        QVERIFY(gatewayRequestTimesOut());
        QVERIFY(!client->rediscoveryRunning());
        compareEndpoint({kIpC, {}, {}});
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
