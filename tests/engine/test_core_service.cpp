// The core service against the stand-in core (a real shared library) and the fake Windows commands
// (real processes on PATH). Uses the fixed ports 7889-7891 and 30027.

#include "CoreTestKit.h"
#include "ProxySwitchKit.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/EngineStartup.h"
#include "engine/Ports.h"
#include "platform/InstanceLock.h"
#include "support/TestEnv.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// Listeners that make ports busy for the duration of a test.
class BusyPorts {
public:
    // Binds a localhost QTcpServer on each port in turn and returns false at the first port that
    // cannot be bound. Ports bound before that failure stay held, so a failed take still leaves
    // some ports busy until the BusyPorts object is destroyed.
    bool take(const QList<int>& ports) {
        for (int p : ports) {
            auto server = std::make_unique<QTcpServer>();
            // Only the loopback address is bound. The service's own check reads netstat text, so a
            // loopback listener is enough for it to see the port as busy.
            if (!server->listen(QHostAddress::LocalHost, quint16(p))) return false;
            // The vector takes ownership because the port stays busy only while its server object
            // lives. Dropping the unique_ptr here would close the listener at once.
            servers_.push_back(std::move(server));
        }
        return true;
    }

private:
    // Every held listener lives here, so the ports are released together when the test's BusyPorts
    // goes out of scope.
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the list by value so the caller's copy is not reordered. Profile lists are compared
// through it because their order is not part of what is checked.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Shared record of the proxy steps, written by the two lambdas in initTestCase and reset to
// defaults in init and in tests that count only their own calls.
struct HookCalls {
    int enable = 0;
    int disable = 0;
    // Read at the very start of the disable step, before its first await, so it shows whether
    // stopCore still held the instance lock when it cleared the proxy.
    bool lockHeldAtDisable = false;
    // Number of steps started but not finished. begin raises it and each step lowers it after its
    // last await, so cleanup can wait for it to reach 0.
    int running = 0;
    // Highest value running ever reached. A value of 1 proves that no two steps overlapped; two
    // steps in flight together would leave it at 2.
    int mostAtOnce = 0;
    QStringList steps; // "enable <port the step saw>", "disable"

    // Records the step label first, then counts the step as running and updates the peak. For
    // example, a second step starting while one is running takes running from 1 to 2 and
    // mostAtOnce to 2.
    void begin(QString step) {
        steps << std::move(step);
        mostAtOnce = std::max(mostAtOnce, ++running);
    }
};

} // namespace

// Fixture for the core service tests. Each test gets a fresh data folder and fake command log,
// while one CoreControl serves the whole run and is reset around each test.
class CoreServiceTest : public QObject {
    Q_OBJECT

private:
    // Replaced in init, so each test starts from a new home folder with no profiles or lock file
    // left by earlier tests.
    std::unique_ptr<TestDataDir> data_;
    // Built once in initTestCase from the library path. Tests use it to read recorded calls and
    // core state and to script the core's answers with send().
    std::unique_ptr<CoreControl> control_;
    ApiClient client_; // the core's controller is called through it
    // Reset in cleanup before the registry is cleared and the control is reset, after waiting for
    // running steps to end.
    std::unique_ptr<CoreService> service_;
    HookCalls hooks_;
    // Handed to every switch that recordingSwitch makes, so steps from any service in the test
    // count into the same hooks_.
    StepProxySwitch::Steps proxySteps_; // every service's switch, recording into hooks_
    QString fakeLog_;

    // Makes a fresh step-driven switch for each service, because createCoreService takes ownership
    // of the switch it is given.
    std::unique_ptr<SystemProxySwitch> recordingSwitch() {
        auto made = std::make_unique<StepProxySwitch>();
        made->set(proxySteps_);
        return made;
    }

    // Builds a path inside the data folder's "clash" subfolder, which the startup test confirms is
    // the service's home directory.
    QString homeFile(const QString& name) const {
        return QDir(data_->file(QStringLiteral("clash"))).filePath(name);
    }

    // The service as start-up makes it, with the zero-delay follow-up (core state read back, ports
    // applied) finished.
    void bootstrap() {
        // Start-up is a coroutine, so it is awaited inside runTask, and service_ takes ownership
        // of the pointer it yields.
        runTask([this]() -> QCoro::Task<> {
            service_.reset(co_await CoreService::createCoreService(&client_, recordingSwitch()));
        });
        QVERIFY(service_);
        // Creation returns before the follow-up has finished, so this polls until the service
        // reports itself synced.
        QTRY_VERIFY(service_->isSynced());
        QVERIFY(service_->generalConfig().has_value());
        // At least one getProxies call shows that the follow-up read the core state back.
        QVERIFY(!control_->calls("getProxies").empty());
    }

    // Fails the test when one of the ports is already taken by something outside the test.
    // The first of the ports that something outside the test holds; 0 when all are free.
    // The ports the service picks must also look free to netstat; the controller's port only has
    // to be bindable (connections of earlier tests may linger on it in TIME_WAIT).
    int busyOutside(const QList<int>& ports) {
        // Checks the ports in the given order and returns the first one that fails either check.
        for (int p : ports) {
            // The controller port is given up to 75 seconds to become bindable while earlier
            // connections leave TIME_WAIT. Every other port must be bindable at once (a wait of
            // 0).
            if (!portBindable(p, std::chrono::seconds(p == ports::kController ? 75 : 0))) return p;
            // The netstat check is skipped for the controller port because lingering TIME_WAIT
            // lines on it would make the substring test report it busy.
            if (p == ports::kController) continue;
            bool free = false;
            // Uses the service's own isPortFree, so a port it would treat as busy skips the test
            // instead of failing it later.
            runTask([&]() -> QCoro::Task<> { free = co_await isPortFree(p); });
            if (!free) return p;
        }
        return 0;
    }

    // Stores a preference through the async store before the service is created, so start-up reads
    // it. A failed store fails the test here.
    void setPref(const char* key, QVariant value) {
        bool ok = false;
        runTask([&]() -> QCoro::Task<> { ok = co_await setPreference(QString::fromLatin1(key), value); });
        QVERIFY(ok);
    }

private slots:
    // Runs once for the whole class. It sets the clock's time scale to 0.001, opens control over
    // the core library, and builds the two proxy steps every switch will use.
    void initTestCase() {
        Clock::setTimeScale(0.001);
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
        proxySteps_ = {
            // Each step takes a turn of the event loop, as the Windows steps do.
            [this](CoreService& s) -> QCoro::Task<> {
                // The port label is -1 when there is no general config or it has no port yet. This
                // lets the tests see which port each enable ran against.
                ++hooks_.enable;
                const auto port = s.generalConfig() ? s.generalConfig()->port : std::nullopt;
                hooks_.begin(QStringLiteral("enable %1").arg(port.value_or(-1)));
                // The sleep yields to the event loop mid-step, so a second step that was allowed
                // to start would show up in running and mostAtOnce.
                co_await Clock::sleepFor(std::chrono::milliseconds(20));
                co_await s.setSystemProxyFlag(true);
                // Lowered only after the flag is written, so running reaches 0 only once the whole
                // step has ended.
                --hooks_.running;
            },
            [this](CoreService& s) -> QCoro::Task<> {
                ++hooks_.disable;
                hooks_.begin(QStringLiteral("disable"));
                // Captured before any await, so later changes to the lock cannot affect what is
                // recorded.
                hooks_.lockHeldAtDisable = s.holdsInstanceLock();
                co_await Clock::sleepFor(std::chrono::milliseconds(20));
                co_await s.setSystemProxyFlag(false);
                --hooks_.running;
            },
        };
    }

    // Per-test setup: a new data folder, fake Windows commands that log to fakewin.log in that
    // folder, a cleared core control and zeroed step counters.
    void init() {
        data_ = std::make_unique<TestDataDir>();
        fakeLog_ = data_->file(QStringLiteral("fakewin.log"));
        useFakeWindowsCommands(fakeLog_);
        control_->reset();
        hooks_ = {};
    }

    void cleanup() {
        // Destroying the service while a step is still awaiting would leave that step running
        // against a dead service, so cleanup waits first.
        QTRY_COMPARE(hooks_.running, 0); // no step outlives its service
        service_.reset();
        // A service registered by a registration test would otherwise stay findable in the next
        // test.
        registry().clear();
        control_->reset();
    }

    // Rows give the busy ports, the wanted port, the first alternate and the expected choice. The
    // alternates run from base to base+4.
    void pickFreePortTriesWantedThenAlternates_data() {
        QTest::addColumn<QList<int>>("busy");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("chosen");
        QTest::newRow("wanted free") << QList<int>{} << 7889 << 10000 << 7889;
        QTest::newRow("wanted busy, base free") << QList<int>{7889} << 7889 << 10000 << 10000;
        // The wanted port and the first two alternates are busy, so the first free one tried is
        // 10002.
        QTest::newRow("wanted and first two alternates busy")
            << QList<int>{7889, 10000, 10001} << 7889 << 10000 << 10002;
        // The wanted port and all five alternates are busy, so the choice falls back to the wanted
        // port itself.
        QTest::newRow("all six busy: the wanted port")
            << QList<int>{7889, 10000, 10001, 10002, 10003, 10004} << 7889 << 10000 << 7889;
        QTest::newRow("stored 8000, busy") << QList<int>{8000} << 8000 << 10000 << 10000;
        QTest::newRow("socks alternates") << QList<int>{7891} << 7891 << 10100 << 10100;
    }
    void pickFreePortTriesWantedThenAlternates() {
        QFETCH(QList<int>, busy);
        QFETCH(int, wanted);
        QFETCH(int, base);
        QFETCH(int, chosen);
        // All ports the picker may try. For example, wanted 7889 with base 10000 gives {7889,
        // 10000, 10001, 10002, 10003, 10004}.
        QList<int> all{wanted};
        for (int i = 0; i < 5; ++i)
            all << base + i;
        if (int p = busyOutside(all))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        BusyPorts ports;
        // Fails the test if any port listed as busy for this row could not be bound by the test
        // itself.
        QVERIFY(ports.take(busy));
        int result = 0;
        runTask([&]() -> QCoro::Task<> { result = co_await pickFreePort(wanted, base); });
        QCOMPARE(result, chosen);
        // Each test is one netstat -aon run, without a shell.
        for (const auto& line : readFakeWindowsLog(fakeLog_)) {
            QCOMPARE_JSON(line["cmd"], Json("netstat"));
            QCOMPARE_JSON(line["args"], Json::array({"-aon"}));
        }
    }

    // Holds 12345 and asks about 1234. The check is a text match on netstat output, so the free
    // port is reported busy.
    void portTestIsASubstringTest() {
        // ":1234" is part of ":12345", so 1234 counts as busy; the test is on the text as it stands.
        if (int p = busyOutside({1234, 12345}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        BusyPorts ports;
        QVERIFY(ports.take({12345}));
        bool free = true;
        runTask([&]() -> QCoro::Task<> { free = co_await isPortFree(1234); });
        QVERIFY(!free);
    }

    // PATH is pointed at an empty folder so netstat cannot be started. Port 7889 is really bound,
    // yet a check that cannot run reports the port free.
    void portIsFreeWhenNetstatCannotRun() {
        QTemporaryDir emptyBin;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyBin.path().toUtf8());
        BusyPorts ports;
        QVERIFY(ports.take({7889}));
        bool free = false;
        runTask([&]() -> QCoro::Task<> { free = co_await isPortFree(7889); });
        // PATH is restored before the check, so a failing QVERIFY does not leave later tests
        // without their commands.
        qputenv("PATH", path);
        QVERIFY(free);
    }

    // A stored HTTP port replaces the default as the wanted port. When it is busy, the usual HTTP
    // alternates from 10000 apply.
    void storedHttpPortIsTheWantedPort_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("chosen");
        QTest::newRow("8000 free") << false << 8000;
        QTest::newRow("8000 busy: the usual alternates") << true << 10000;
    }
    void storedHttpPortIsTheWantedPort() {
        QFETCH(bool, busy);
        QFETCH(int, chosen);
        if (int p = busyOutside({8000, 10000}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        BusyPorts ports;
        // The port is held only in the busy row, which must then move to 10000.
        if (busy) QVERIFY(ports.take({8000}));
        setPref(pref::http_port, qint64(8000));
        bootstrap();
        // The choice is made during creation; the core receives it later in the follow-up, hence
        // the polling check below.
        QCOMPARE(service_->httpPort(), chosen);
        // The default profile names no ports, so the core is given the chosen ones.
        QTRY_COMPARE(service_->generalConfig()->port, std::optional<qint64>(chosen));
    }

    // Each kind of port has its own five alternates: HTTP from 10000, SOCKS from 10100, mixed from
    // 10200, whichever of the others is busy.
    void busyPortsTakeTheirOwnAlternates_data() {
        QTest::addColumn<QList<int>>("busy");
        QTest::addColumn<QList<int>>("chosen"); // http, socks, mixed
        // Only the HTTP port is busy, so it moves to 10000 while SOCKS and mixed keep their stored
        // ports 8001 and 8002.
        QTest::newRow("http busy") << QList<int>{8000} << QList<int>{10000, 8001, 8002};
        QTest::newRow("socks busy") << QList<int>{8001} << QList<int>{8000, 10100, 8002};
        QTest::newRow("mixed busy") << QList<int>{8002} << QList<int>{8000, 8001, 10200};
        QTest::newRow("all three busy") << QList<int>{8000, 8001, 8002} << QList<int>{10000, 10100, 10200};
    }
    void busyPortsTakeTheirOwnAlternates() {
        QFETCH(QList<int>, busy);
        QFETCH(QList<int>, chosen);
        // All six ports any row can end on are checked up front, so the skip decision does not
        // depend on the row.
        if (int p = busyOutside({8000, 8001, 8002, 10000, 10100, 10200}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        BusyPorts ports;
        QVERIFY(ports.take(busy));
        setPref(pref::http_port, qint64(8000));
        setPref(pref::socks_port, qint64(8001));
        setPref(pref::mixed_port, qint64(8002));
        bootstrap();
        // The order here matches the data column: http, socks, mixed.
        QCOMPARE((QList<int>{service_->httpPort(), service_->socksPort(), service_->mixedPort()}), chosen);
    }

    // With nothing stored, start-up copies the assets, takes the lock, calls the core in a fixed
    // order and chooses the default ports. The REST controller on 30027 then serves profile
    // uploads.
    void startupCallsInOrderThenTheControllerAnswers() {
        if (int p = busyOutside({7889, 7890, 7891, 30027}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        bootstrap();
        const QString home = data_->file(QStringLiteral("clash"));
        QCOMPARE(service_->homeDir(), home);
        QCOMPARE(service_->profileName(), QStringLiteral("config.yaml"));
        QVERIFY(service_->holdsInstanceLock());
        // Each asset must be copied into the home folder byte for byte.
        for (const char* f : {"Country.mmdb", "geoip.dat", "geoip.metadb", "geosite.dat", "config.yaml"})
            QCOMPARE(readAll(homeFile(QString::fromLatin1(f))),
                     readAll(QDir(assetsDir()).filePath(QStringLiteral("clash/") + f)));
        QVERIFY(QFile::exists(homeFile(QStringLiteral("kivovpn.lock"))));

        // The five calls come one after the other, right after the library was opened.
        const Json calls = control_->calls();
        QStringList names;
        for (const auto& c : calls)
            names << QString::fromStdString(c["fn"].get<std::string>());
        // Only the first six recorded calls are compared, in order; calls after parseOptions are
        // not checked here.
        QCOMPARE(names.mid(0, 6), QStringList({"initNativeApiBridge", "setHomeDir", "clashInit", "setConfig",
                                               "setExtController", "parseOptions"}));
        // Arguments are recorded as hex of their text. setHomeDir and clashInit both get the home
        // folder, setConfig the profile path, and setExtController the controller port 30027.
        QCOMPARE_JSON(calls[1]["args"], Json::array({argumentHex(home)}));
        QCOMPARE_JSON(calls[2]["args"], Json::array({argumentHex(home)}));
        QCOMPARE_JSON(calls[3]["args"], Json::array({argumentHex(homeFile(QStringLiteral("config.yaml")))}));
        QCOMPARE_JSON(calls[4]["args"], Json::array({30027}));

        // The chosen ports are the defaults, and the core listens on them.
        QCOMPARE(service_->httpPort(), 7889);
        QCOMPARE(service_->socksPort(), 7891);
        QCOMPARE(service_->mixedPort(), 7890);
        QCOMPARE_JSON(control_->state()["listening"],
                      Json({{"port", 7889}, {"socks-port", 7891}, {"mixed-port", 7890}}));

        // The REST controller takes a profile upload. Another program may have grabbed the port
        // between the check above and the core's start.
        if (control_->state()["rest"] != Json(30027))
            QSKIP("port 30027 was taken by another program meanwhile");
        // A second profile that changes the mode to global, used for the first upload.
        const QString other =
            writeFile(homeFile(QStringLiteral("kivovpn.yaml")), "mode: global\nmixed-port: 7890\n");
        QNetworkAccessManager nam;
        int status = 0, badStatus = 0, refusedStatus = 0;
        QByteArray badBody, refusedBody;
        runTask([&]() -> QCoro::Task<> {
            // Every upload goes to the same URL with force=false; only the body changes.
            QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:30027/configs?force=false")));
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            const QByteArray body = QByteArray::fromStdString(Json{{"path", other.toStdString()}}.dump());
            std::unique_ptr<QNetworkReply> reply(co_await nam.put(req, body));
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A body with no "path" key must be refused with a 400 whose JSON carries a "message".
            std::unique_ptr<QNetworkReply> bad(co_await nam.put(req, QByteArray("{\"file\":1}")));
            badStatus = bad->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            badBody = bad->readAll();
            // A group that names an unknown proxy "nowhere" must be refused, and the message must
            // name it.
            const QString broken =
                writeFile(homeFile(QStringLiteral("broken.yaml")),
                          "proxy-groups:\n  - {name: G, type: select, proxies: [nowhere]}\n");
            std::unique_ptr<QNetworkReply> refused(co_await nam.put(
                req, QByteArray::fromStdString(Json{{"path", broken.toStdString()}}.dump())));
            refusedStatus = refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            refusedBody = refused->readAll();
        });
        // All three uploads, good or bad, reached the controller.
        QCOMPARE(int(control_->calls("PUT /configs").size()), 3);
        QCOMPARE(status, 204);
        QCOMPARE(badStatus, 400);
        QVERIFY(Json::parse(badBody.toStdString()).contains("message"));
        QCOMPARE(refusedStatus, 400);
        QVERIFY(Json::parse(refusedBody.toStdString())["message"].get<std::string>().find("nowhere") !=
                std::string::npos);
        // The service's view is stale until it rereads the core, after which the uploaded
        // profile's global mode shows.
        runTask([&]() -> QCoro::Task<> { co_await service_->refreshCoreState(); });
        QCOMPARE(service_->generalConfig()->mode, std::optional<QString>(QStringLiteral("global")));
        // broken.yaml is listed even though the core refused it, because profiles come from the
        // files in the home folder.
        QCOMPARE(sorted(service_->profiles()),
                 sorted({homeFile(QStringLiteral("broken.yaml")), homeFile(QStringLiteral("config.yaml")),
                         homeFile(QStringLiteral("kivovpn.yaml"))}));
    }

    // Only names ending in .yaml in any case count. .yml, .yaml.bak and files in subfolders are
    // left out.
    void scanFindsYamlEntriesOnly() {
        bootstrap();
        writeFile(homeFile(QStringLiteral("Upper.YAML")), "mode: rule\n");
        writeFile(homeFile(QStringLiteral("other.yml")), "mode: rule\n");
        writeFile(homeFile(QStringLiteral("old.yaml.bak")), "mode: rule\n");
        writeFile(homeFile(QStringLiteral("sub/inner.yaml")), "mode: rule\n");
        service_->scanProfiles();
        QCOMPARE(sorted(service_->profiles()),
                 sorted({homeFile(QStringLiteral("Upper.YAML")), homeFile(QStringLiteral("config.yaml"))}));
    }

    // The stored profile does not exist in the fresh home folder, so the default asset is written
    // under that name and used as the core's config path.
    void deletedProfileGetsTheDefaultUnderItsName() {
        setPref(pref::yaml, QStringLiteral("kivovpn.yaml"));
        bootstrap();
        QCOMPARE(service_->profileName(), QStringLiteral("kivovpn.yaml"));
        QCOMPARE(readAll(homeFile(QStringLiteral("kivovpn.yaml"))),
                 readAll(QDir(assetsDir()).filePath(QStringLiteral("clash/config.yaml"))));
        QCOMPARE_JSON(control_->calls("setConfig")[0]["args"],
                      Json::array({argumentHex(homeFile(QStringLiteral("kivovpn.yaml")))}));
        QCOMPARE(QString::fromStdString(control_->state()["configPath"].get<std::string>()),
                 homeFile(QStringLiteral("kivovpn.yaml")));
    }

    // Stored names that would leave the home folder, or name no file at all.
    void storedProfileNameStaysInsideTheHomeFolder_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("parent folder") << QStringLiteral("../escape.yaml");
        QTest::newRow("absolute path") << QStringLiteral("/tmp/escape.yaml");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("empty") << QStringLiteral("");
    }
    // Each row must fall back to config.yaml, and nothing named escape.yaml may appear beside the
    // home folder.
    void storedProfileNameStaysInsideTheHomeFolder() {
        QFETCH(QString, stored);
        setPref(pref::yaml, stored);
        bootstrap();
        QCOMPARE(service_->profileName(), QStringLiteral("config.yaml"));
        QVERIFY(!QFile::exists(data_->file(QStringLiteral("escape.yaml"))));
        QCOMPARE_JSON(control_->calls("setConfig")[0]["args"],
                      Json::array({argumentHex(homeFile(QStringLiteral("config.yaml")))}));
    }

    // Only the HTTP port is 0 in the profile, so exactly one changeConfigField call sets it to
    // 7889. A later checkCorePorts needs no further change.
    void onlyTheZeroPortIsPatched() {
        if (int p = busyOutside({7889, 7890, 7891}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        writeFile(homeFile(QStringLiteral("config.yaml")), "port: 0\nsocks-port: 7891\nmixed-port: 7890\n");
        bootstrap();
        QTRY_COMPARE(int(control_->calls("changeConfigField").size()), 1);
        QCOMPARE_JSON(control_->calls("changeConfigField")[0]["args"],
                      Json::array({argumentHex(QStringLiteral(R"({"port":7889})"))}));
        QCOMPARE(service_->generalConfig()->port, std::optional<qint64>(7889));

        bool ok = false;
        runTask([&]() -> QCoro::Task<> { ok = co_await service_->checkCorePorts(); });
        QVERIFY(ok);
        QCOMPARE(int(control_->calls("changeConfigField").size()), 1);
    }

    // The core is scripted to answer 1 to changeConfigField before start-up, so the port it was
    // asked to take counts as not taken and the check reports false.
    void checkCorePortsFindsAPortTheCoreCannotTake() {
        if (int p = busyOutside({7889, 7890, 7891}))
            QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(p)));
        writeFile(homeFile(QStringLiteral("config.yaml")), "port: 0\nsocks-port: 7891\nmixed-port: 7890\n");
        control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", 1}});
        bootstrap();
        bool ok = true;
        runTask([&]() -> QCoro::Task<> { ok = co_await service_->checkCorePorts(); });
        QVERIFY(!ok);
    }

    // coreResult -1 leaves the core's default answer; enables is how many enable steps the patch
    // must cause.
    void patchCoreConfigResults_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("coreResult");
        QTest::addColumn<bool>("captureStored");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("enables");
        QTest::newRow("mode taken") << QStringLiteral("mode") << -1 << true << true << 0;
        QTest::newRow("mode refused") << QStringLiteral("mode") << 3 << false << false << 0;
        QTest::newRow("port with capture on re-points the proxy")
            << QStringLiteral("mixed-port") << -1 << true << true << 1;
        // The core refuses the port, yet with capture stored on the proxy is still re-pointed
        // once.
        QTest::newRow("refused port with capture on also re-points")
            << QStringLiteral("port") << 2 << true << false << 1;
        QTest::newRow("port with capture off") << QStringLiteral("socks-port") << -1 << false << true << 0;
    }
    void patchCoreConfigResults() {
        QFETCH(QString, key);
        QFETCH(int, coreResult);
        QFETCH(bool, captureStored);
        QFETCH(bool, accepted);
        QFETCH(int, enables);
        bootstrap();
        setPref(pref::system_proxy, captureStored);
        if (coreResult >= 0)
            control_->send({{"op", "script"}, {"fn", "changeConfigField"}, {"result", coreResult}});
        // The log is cleared so that the getConfigs count below covers only this patch.
        control_->send({{"op", "clearLog"}});
        // Mode gets a text value and any port key gets 0.
        const Json value = key == "mode" ? Json("Global") : Json(0);
        // Starts at the opposite of the expected result, so a coroutine that never assigns it
        // fails the comparison.
        bool result = !accepted;
        runTask([&]() -> QCoro::Task<> { result = co_await service_->patchCoreConfig(key, value); });
        QCOMPARE(result, accepted);
        // The configuration is read back whatever the core said.
        QCOMPARE(int(control_->calls("getConfigs").size()), 1);
        // Polled because the enable step runs after patchCoreConfig has returned.
        QTRY_COMPARE(hooks_.enable, enables);
    }

    // A wrong type anywhere throws, including a port that is a non-integer number. Unknown keys
    // are ignored and missing ones read as none.
    void reloadRejectsWrongTypes_data() {
        QTest::addColumn<QByteArray>("configs");
        QTest::addColumn<bool>("ok");
        QTest::newRow("port as text") << QByteArray(R"({"port":"7890"})") << false;
        QTest::newRow("mode as number") << QByteArray(R"({"mode":1})") << false;
        QTest::newRow("tun not an object") << QByteArray(R"({"tun":true})") << false;
        QTest::newRow("real port") << QByteArray(R"({"port":7890.5})") << false;
        QTest::newRow("unknown keys ignored, missing read as none")
            << QByteArray(R"({"extra":1,"port":1})") << true;
    }
    void reloadRejectsWrongTypes() {
        QFETCH(QByteArray, configs);
        QFETCH(bool, ok);
        bootstrap();
        // The next getConfigs answer is replaced by this row's text.
        control_->send({{"op", "script"}, {"fn", "getConfigs"}, {"text", configs.toStdString()}});
        bool threw = false;
        try {
            service_->reloadCoreConfig();
        } catch (const std::exception&) {
            threw = true;
        }
        // Rows marked ok must reload without throwing; the others must throw.
        QCOMPARE(!threw, ok);
        if (ok) {
            // In the accepted row only port was given, so mixed port and tun stay empty.
            QCOMPARE(service_->generalConfig()->port, std::optional<qint64>(1));
            QVERIFY(!service_->generalConfig()->mixedPort);
            QVERIFY(!service_->generalConfig()->tun);
        }
    }

    void invalidUtf8FromTheCoreIsAnError() {
        bootstrap();
        // The scripted reply is given as raw hex bytes; the reload must throw CoreLibraryError.
        control_->send({{"op", "script"}, {"fn", "getConfigs"}, {"hex", "7b226d6f6465223a22ff227d"}});
        QVERIFY_THROWS_EXCEPTION(CoreLibraryError, service_->reloadCoreConfig());
        QVERIFY(service_->generalConfig().has_value()); // the last good one stays
    }

    // The general config's JSON has exactly these twelve keys, and tun has the four listed below.
    void generalConfigMapHasTheTwelveKeys() {
        bootstrap();
        QCOMPARE(
            keysOf(service_->generalConfig()->toJson()),
            QStringList({"port", "socks-port", "redir-port", "tproxy-port", "mixed-port", "authentication",
                         "allow-lan", "bind-address", "mode", "log-level", "ipv6", "tun"}));
        QCOMPARE(keysOf(service_->generalConfig()->toJson()["tun"]),
                 QStringList({"enable", "stack", "auto-route", "auto-detect-interface"}));
    }

    // isTunEnable is rescripted between checks. Only a result of exactly 1 counts as active, so 2
    // reads as inactive.
    void tunActiveOnlyWhenTheCoreSaysOne() {
        bootstrap();
        QVERIFY(!service_->isTunActive());
        control_->send({{"op", "script"}, {"fn", "isTunEnable"}, {"result", 1}});
        QVERIFY(service_->isTunActive());
        control_->send({{"op", "script"}, {"fn", "isTunEnable"}, {"result", 2}});
        QVERIFY(!service_->isTunActive());
    }

    // With capture off, stopping runs no disable step and no command other than netstat. It
    // releases the lock, so a fresh acquire succeeds.
    void stopCoreWithoutCaptureTouchesNothing() {
        bootstrap();
        setPref(pref::system_proxy, false);
        runTask([&]() -> QCoro::Task<> { co_await service_->stopCore(); });
        QCOMPARE(hooks_.disable, 0);
        for (const auto& line : readFakeWindowsLog(fakeLog_))
            QCOMPARE_JSON(line["cmd"], Json("netstat"));
        QVERIFY(!service_->holdsInstanceLock());
        QVERIFY(InstanceLock::acquire(homeFile(QStringLiteral("kivovpn.lock"))));
    }

    // With capture on, the disable step runs once while the lock is still held. The flag is
    // cleared both in the service and in storage, and only then is the lock released.
    void stopCoreWithCaptureClearsItThenReleasesTheLock() {
        bootstrap();
        runTask([&]() -> QCoro::Task<> { co_await service_->setSystemProxyFlag(true); });
        QVERIFY(service_->captureOn());
        runTask([&]() -> QCoro::Task<> { co_await service_->stopCore(); });
        QCOMPARE(hooks_.disable, 1);
        QVERIFY(hooks_.lockHeldAtDisable);
        QVERIFY(!service_->captureOn());
        bool stored = true;
        runTask([&]() -> QCoro::Task<> { stored = co_await service_->readSystemProxyFlag(); });
        QVERIFY(!stored);
        QVERIFY(!service_->holdsInstanceLock());
    }

    // Each of the three ports given to the core re-points the proxy, and so does the end of the
    // follow-up: one step at a time, and the last one sees the core on the chosen port.
    void storedCaptureIsReappliedOneStepAtATime() {
        // Capture is stored on before start-up, so the follow-up must enable the proxy again.
        setPref(pref::system_proxy, true);
        bootstrap();
        QTRY_COMPARE(hooks_.running, 0);
        QCOMPARE(hooks_.mostAtOnce, 1);
        // Between one and four enables: up to one per port handed to the core, plus one at the end
        // of the follow-up.
        QVERIFY(hooks_.enable >= 1 && hooks_.enable <= 4);
        // The last enable must have seen the core's general config already on the chosen HTTP
        // port.
        QCOMPARE(hooks_.steps.last(), QStringLiteral("enable %1").arg(service_->httpPort()));
        QVERIFY(service_->captureOn());
    }

    // A quit right after the start: the stop waits for the step in flight, clears last, and no
    // re-apply sets the proxy again behind it.
    void stopDuringTheReapplyClearsLast() {
        setPref(pref::system_proxy, true);
        runTask([this]() -> QCoro::Task<> {
            service_.reset(co_await CoreService::createCoreService(&client_, recordingSwitch()));
            // stopCore is awaited right after creation, while the follow-up and its enable steps
            // may still be pending.
            co_await service_->stopCore();
        });
        // The follow-up still reaches synced after the stop.
        QTRY_VERIFY(service_->isSynced());
        QTRY_COMPARE(hooks_.running, 0);
        QCOMPARE(hooks_.mostAtOnce, 1);
        QCOMPARE(hooks_.disable, 1);
        // No enable may run after the disable, or the proxy would be left set after the quit.
        QCOMPARE(hooks_.steps.last(), QStringLiteral("disable"));
        QVERIFY(!service_->captureOn());
        bool stored = true;
        runTask([&]() -> QCoro::Task<> { stored = co_await service_->readSystemProxyFlag(); });
        QVERIFY(!stored);
        QVERIFY(!service_->holdsInstanceLock());
    }

    // A disable drops the enables asked before it; an enable asked after it runs.
    void aDisableDropsTheEnablesBeforeIt() {
        // The counters are reset after start-up so that only the four requests below are recorded.
        bootstrap();
        hooks_ = {};
        runTask([this]() -> QCoro::Task<> {
            auto first = service_->enableSystemProxy();  // runs
            auto second = service_->enableSystemProxy(); // waits, then dropped
            auto off = service_->disableSystemProxy();
            auto again = service_->enableSystemProxy();
            co_await std::move(first);
            co_await std::move(second);
            co_await std::move(off);
            co_await std::move(again);
        });
        const QString on = QStringLiteral("enable %1").arg(service_->httpPort());
        // The second enable, asked before the disable, is dropped; the enable asked after the
        // disable still runs.
        QCOMPARE(hooks_.steps, QStringList({on, QStringLiteral("disable"), on}));
        QCOMPARE(hooks_.mostAtOnce, 1);
    }

    // With the lock file already held, registration returns false without registering a service or
    // starting the core.
    void registrationEndsQuietlyWhenTheLockIsHeld() {
        const auto held = InstanceLock::acquire(homeFile(QStringLiteral("kivovpn.lock")));
        QVERIFY(held);
        bool registered = true;
        runTask([&]() -> QCoro::Task<> { registered = co_await registerCoreService(client_, registry()); });
        QVERIFY(!registered);
        QVERIFY(!registry().find<CoreService>());
        // The core was never started.
        QVERIFY(control_->calls("setHomeDir").empty());
    }

    // Registration adds a service that holds the lock; stopCoreService releases it.
    void registrationPutsTheServiceInTheRegistry() {
        bool registered = false;
        runTask([&]() -> QCoro::Task<> { registered = co_await registerCoreService(client_, registry()); });
        QVERIFY(registered);
        auto* s = registry().find<CoreService>();
        QVERIFY(s && s->holdsInstanceLock());
        runTask([&]() -> QCoro::Task<> { co_await stopCoreService(s); });
        QVERIFY(!s->holdsInstanceLock());
    }
};

// Runs the suite without a GUI application, since only the event loop and networking are needed.
QTEST_GUILESS_MAIN(CoreServiceTest)
#include "test_core_service.moc"
