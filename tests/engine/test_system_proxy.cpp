// The Windows system proxy: the client sets it through the platform stand-in, reads it back and
// takes its bypass list back through the fake `reg` (real processes on one shared registry file),
// and the watcher decides from what `reg` answers. The core is the stand-in library.

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/SystemProxyWatcher.h"
#include "platform/CommandRunner.h"
#include "platform/SystemProxy.h"
#include "shell/AppServices.h"
#include "shell/Translations.h"
#include "shell/kit/Messages.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kKey = QString::fromLatin1(kInternetSettingsKey);
// The server text the client writes for an HTTP port of 7889: one http and one https entry on the
// loopback address. Most rows compare against it after corePort(7889) and enable().
const QString kOurServer = QStringLiteral("http=127.0.0.1:7889;https=127.0.0.1:7889");

// The file stand-in, with each clear written into the fake commands' log, so the order of the
// platform call and the `reg` runs can be read from one place.
class LoggedSystemProxy final : public SystemProxy {
public:
    LoggedSystemProxy(const QString& registry, QString log, bool failClear)
        : inner_(createFileSystemProxy(registry))
        , log_(std::move(log))
        , failClear_(failClear) {}
    void setProxy(Kind kind, const QString& host, int port) override { inner_->setProxy(kind, host, port); }
    Json captureUserSetting() override { return inner_->captureUserSetting(); }
    void restoreUserSetting(const Json& saved) override { inner_->restoreUserSetting(saved); }
    void clearProxy() override {
        // Throws before the inner clear, so a refused clear leaves the registry as it was.
        // aFailedClearReachesTheCaller checks that the server stays ours.
        if (failClear_) throw SystemProxyError("refused");
        inner_->clearProxy();
        // The line is written after the inner clear has succeeded. It uses the same JSON-line
        // shape as the fake commands' log, so readFakeWindowsLog and steps() read it among the
        // `reg` runs. Because its args are empty, steps() shows it as "platform clear" with no
        // suffix.
        QFile f(log_);
        // Append keeps the `reg` lines already in the log. If the file cannot be opened, the clear
        // has still happened and only its log line is missing.
        if (f.open(QIODevice::Append))
            f.write(R"({"args":[],"cmd":"platform clear"})"
                    "\n");
    }

private:
    std::unique_ptr<SystemProxy> inner_;
    QString log_;
    bool failClear_;
};

// What a watcher tick meets and leaves: a row names only what holds.
// What the connection does when its watcher finds the setting gone: its disconnect, started and
// not awaited.
void whenLost(SystemProxyWatcher& watcher, std::function<QCoro::Task<bool>()> disconnect) {
    // The watcher is the context object, so the connection ends when the watcher is destroyed.
    // spawn starts the disconnect without awaiting it, so the signal returns at once. The function
    // is passed as the coroutine's parameter rather than captured: parameters are copied into the
    // coroutine frame, so the function outlives this slot lambda.
    QObject::connect(&watcher, &SystemProxyWatcher::systemProxyLost, &watcher, [disconnect] {
        spawn([](std::function<QCoro::Task<bool>()> run) -> QCoro::Task<> { co_await run(); }(disconnect),
              QStringLiteral("disconnect"));
    });
}

// A row's expected outcome. With every field false, the tick finds the setting not ours, `reg`
// answers, and the later disconnect clears the server and the flag.
struct WatcherOutcome {
    // The fake `reg` fails (KIVO_FAKEWIN_REG_FAIL) during the first tick only. The "reg failing"
    // row expects this to count as a loss, with one disconnect.
    bool regFails = false;
    // The tick finds the setting ours: no disconnect, no message, not paused.
    bool ours = false;
    // When set, ProxyServer and ProxyEnable keep the values they had before the tick.
    bool leftInPlace = false; // by the disconnect that follows
};
} // namespace

// Needed so QTest::addColumn and QFETCH can carry WatcherOutcome inside a QVariant.
Q_DECLARE_METATYPE(WatcherOutcome)

class SystemProxyTest : public QObject {
    Q_OBJECT

private:
    // A fresh data directory for each test, created in init() and removed in cleanup(). It holds
    // the preferences, the log and the registry file.
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CoreControl> control_;
    // Rebuilt in each init() with the Windows switch, so no capture state carries from one test to
    // the next.
    std::unique_ptr<CoreService> core_;
    std::unique_ptr<AppServices> services_;
    // The item the message service attaches to. watcherTick reads the message serial, text and
    // colour through the service.
    std::unique_ptr<QQuickItem> messageHost_;
    // The fake commands' log, which LoggedSystemProxy also appends to.
    QString log_;
    QString registry_;

    // The core reports this HTTP port.
    void corePort(std::optional<int> port) {
        // A config always has socks and mixed ports. "port" is added only when a port is given, so
        // corePort(0) sends "port":0, and enable then writes no ProxyServer and no ProxyEnable.
        Json config{{"socks-port", 7891}, {"mixed-port", 7890}, {"mode", "rule"}};
        if (port) config["port"] = *port;
        // The scripted getConfigs answer must be sent before the reload, or the core reads the
        // previous one.
        control_->send({{"op", "script"}, {"fn", "getConfigs"}, {"text", config.dump()}});
        core_->reloadCoreConfig();
    }

    void installProxy(bool failClear = false) {
        // Replaces the process-wide proxy. Tests pass true only after enable(), so the enable
        // still goes through a proxy that clears normally.
        SystemProxy::install(std::make_unique<LoggedSystemProxy>(registry_, log_, failClear));
    }

    CommandResult reg(const QStringList& args) {
        CommandResult result;
        // Runs `reg` through runCommand, as the client's code does, and blocks in runTask until it
        // exits. The result is written through the reference capture.
        runTask([&]() -> QCoro::Task<> { result = co_await runCommand(QStringLiteral("reg"), args); });
        return result;
    }
    // A value as `reg query` shows it; none when reg reports it missing.
    std::optional<QString> regValue(const QString& name) {
        const auto r = reg({QStringLiteral("query"), kKey, QStringLiteral("/v"), name});
        // A non-zero exit, which is what `reg query` gives for a missing value, maps to nullopt.
        // Otherwise the text is parsed as `reg query` prints it: a DWORD added as "1" reads back
        // as "0x1".
        if (r.exitCode != 0) return std::nullopt;
        return regQueryValue(r.standardOutput, name);
    }
    void regSet(const QString& name, const QString& type, const QString& data) {
        // /f overwrites without asking. The run must exit with 0.
        QCOMPARE(reg({QStringLiteral("add"), kKey, QStringLiteral("/v"), name, QStringLiteral("/t"), type,
                      QStringLiteral("/d"), data, QStringLiteral("/f")})
                     .exitCode,
                 0);
    }
    void regDelete(const QString& name) {
        // The exit code is not checked, so deleting a value that is already absent does not fail
        // the test.
        reg({QStringLiteral("delete"), kKey, QStringLiteral("/v"), name, QStringLiteral("/f")});
    }

    void enable() {
        // Awaits the same free functions the client calls, to completion.
        runTask([this]() -> QCoro::Task<> { co_await enableSystemProxy(*core_); });
    }
    // Awaits the client's disable to completion, like enable() above.
    void disable() {
        runTask([this]() -> QCoro::Task<> { co_await disableSystemProxy(*core_); });
    }
    Json logLines(const char* cmd = nullptr) {
        Json all = readFakeWindowsLog(log_), some = Json::array();
        // A null cmd keeps every line. Otherwise the match is exact on "cmd", so "reg" counts fake
        // `reg` runs and leaves out "platform clear".
        for (const auto& l : all)
            if (!cmd || l["cmd"] == cmd) some.push_back(l);
        return some;
    }
    // Removing the file empties the log. Tests call this after their setup so that only the steps
    // under test are counted.
    void clearLog() { QFile::remove(log_); }
    // The logged steps in order: "platform clear", "reg delete", ...
    QStringList steps() {
        QStringList all;
        for (const auto& l : logLines())
            all << QString::fromStdString(l["cmd"].get<std::string>() +
                                          (l["args"].empty() ? "" : " " + l["args"][0].get<std::string>()));
        return all;
    }

private slots:
    void initTestCase() {
        // Created first so the message service exists before a host is attached to it.
        services_ = std::make_unique<AppServices>(InstallSettings{});
        // Scales Clock time by 0.001, so Clock waits such as the watcher's ticks and the
        // 100-second sleep below pass far faster in real time.
        Clock::setTimeScale(0.001);
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
        messageHost_ = std::make_unique<QQuickItem>();
        services_->messages.attachHost(messageHost_.get());
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        // Opens the preference store inside the new data directory, before the core service is
        // built.
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        log_ = data_->file(QStringLiteral("fakewin.log"));
        registry_ = data_->file(QStringLiteral("registry.json"));
        // Points the fake commands at this test's log.
        useFakeWindowsCommands(log_);
        qputenv("KIVO_FAKEWIN_REGISTRY", registry_.toUtf8());
        installProxy();
        control_->reset();
        // A new service per test, bound to the Windows proxy switch.
        core_ = std::make_unique<CoreService>(std::make_unique<WindowsSystemProxySwitch>());
        core_->initCoreServiceFields();
    }

    void cleanup() {
        // Unset here as well, because a failed check returns from a test early and would otherwise
        // leak the failure or delay into the next test.
        qunsetenv("KIVO_FAKEWIN_REG_FAIL");
        qunsetenv("KIVO_FAKEWIN_REG_DELAY_MS");
        // Flushes preferences while the data directory still exists. The service is dropped before
        // the proxy is uninstalled, and the directory goes last.
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
        core_.reset();
        SystemProxy::install(nullptr);
        control_->reset();
        data_.reset();
    }

    void enablePointsWindowsAtTheCore_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("enabled");
        // With HTTP port 7889, the server is ours, the flag reads 0x1, and the bypass list is
        // "<local>".
        QTest::newRow("http port 7889") << 7889 << kOurServer << QStringLiteral("0x1");
        // Port 0: no proxy is set, but the bypass list and the flag are.
        QTest::newRow("port 0") << 0 << QString() << QString();
    }
    void enablePointsWindowsAtTheCore() {
        QFETCH(int, port);
        QFETCH(QString, server);
        QFETCH(QString, enabled);
        corePort(port);
        enable();
        // A null expectation means the value must be missing.
        QCOMPARE(regValue(QStringLiteral("ProxyServer")),
                 server.isNull() ? std::nullopt : std::optional(server));
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")),
                 enabled.isNull() ? std::nullopt : std::optional(enabled));
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")), std::optional(QStringLiteral("<local>")));
        // The service marks itself capturing, and the system_proxy preference is stored as true.
        QVERIFY(core_->captureOn());
        QCOMPARE(prefBool(QString::fromLatin1(pref::system_proxy)), std::optional<bool>(true));
    }

    void enableReplacesAUserProxyWithOursOnly_data() {
        QTest::addColumn<QString>("before");
        // Whether the user's setting is one server for all kinds or per kind with extra ftp and
        // socks entries, only our http and https entries remain afterwards.
        QTest::newRow("one server for all") << QStringLiteral("proxy.corp.example:8080");
        QTest::newRow("per kind with more kinds")
            << QStringLiteral("http=10.0.0.5:3128;https=10.0.0.5:3128;ftp=10.0.0.5:21;socks=10.0.0.5:1080");
    }
    void enableReplacesAUserProxyWithOursOnly() {
        QFETCH(QString, before);
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), before);
        corePort(7889);
        enable();
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional(kOurServer));
        // ... so the watcher finds it ours right after the connect.
        bool ours = false;
        runTask([&]() -> QCoro::Task<> {
            // Asks the same registry helper the watcher uses, reading through `reg`, against the
            // current config.
            ours = co_await processRegistryHelper().isSystemProxyStillOurs(core_->generalConfig());
        });
        QVERIFY(ours);
    }

    void enableWithoutACoreConfigurationDoesNothing() {
        // With no config sent, enable runs no `reg`, makes no platform call, never creates the
        // registry file, and leaves capture off.
        enable();
        QCOMPARE(int(logLines().size()), 0);
        QVERIFY(!QFile::exists(registry_));
        QVERIFY(!core_->captureOn());
    }

    void theUsersBypassListComesBack_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("the user's own list") << QStringLiteral("*.corp.example;<local>");
        QTest::newRow("no list") << QString();
    }
    void theUsersBypassListComesBack() {
        QFETCH(QString, before);
        // In the null row, no ProxyOverride value exists before the connect.
        if (!before.isNull()) regSet(QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"), before);
        corePort(7889);
        enable();
        // A port change enables again: the saved list must stay the user's, not our "<local>".
        corePort(10000);
        enable();
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")), std::optional(QStringLiteral("<local>")));
        // The saved setting exists only while connected, and disable removes it.
        QVERIFY(QFile::exists(savedUserProxySettingPath()));
        disable();
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")),
                 before.isNull() ? std::nullopt : std::optional(before));
        QVERIFY(!QFile::exists(savedUserProxySettingPath()));
        // The user's own setting is back: here, none at all.
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::nullopt);
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::nullopt);
    }

    // A user with a proxy of their own: a company server, a script address, a bypass list. The
    // connect saves all of it before its first change (once, also across a port change), and the
    // disconnect puts every value back as it was.
    void theUsersWholeSettingComesBack() {
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"),
               QStringLiteral("proxy.corp.example:8080"));
        regSet(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
        // A non-ASCII character, to check that text survives the save and the restore unchanged.
        regSet(QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"),
               QStringLiteral("*.stra\u00dfe.example"));
        regSet(QStringLiteral("AutoConfigURL"), QStringLiteral("REG_SZ"),
               QStringLiteral("http://wpad.corp.example/proxy.pac"));
        corePort(7889);
        enable();
        corePort(10000);
        enable();
        QCOMPARE(regValue(QStringLiteral("ProxyServer")),
                 std::optional(QStringLiteral("http=127.0.0.1:10000;https=127.0.0.1:10000")));
        QFile saved(savedUserProxySettingPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The save still holds the user's server from before the first enable, not ours on port
        // 7889.
        QVERIFY2(saved.readAll().contains("proxy.corp.example:8080"), "the first enable's save stays");
        saved.close();

        disable();
        QCOMPARE(regValue(QStringLiteral("ProxyServer")),
                 std::optional(QStringLiteral("proxy.corp.example:8080")));
        // The DWORD set as "1" reads back in `reg` form.
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional(QStringLiteral("0x1")));
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")),
                 std::optional(QStringLiteral("*.stra\u00dfe.example")));
        QCOMPARE(regValue(QStringLiteral("AutoConfigURL")),
                 std::optional(QStringLiteral("http://wpad.corp.example/proxy.pac")));
        QVERIFY(!QFile::exists(savedUserProxySettingPath()));
        QVERIFY(!core_->captureOn());
    }

    // A saved file that cannot be read is set aside, not put back; the next connect saves afresh.
    void anUnreadableSavedSettingIsSetAside() {
        corePort(7889);
        enable();
        // Broken JSON in place of the save, written while connected.
        writeFile(savedUserProxySettingPath(), "{not json");
        // The disable must log a critical message that matches "unreadable". ignoreMessage also
        // keeps that expected message from failing the test.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unreadable")));
        disable();
        QVERIFY(!QFile::exists(savedUserProxySettingPath()));
        // The file is renamed with an ".unreadable" suffix rather than deleted. Capture still
        // ends.
        QVERIFY(QFile::exists(savedUserProxySettingPath() + QStringLiteral(".unreadable")));
        QVERIFY(!core_->captureOn());
        enable();
        // With the old file out of the way, the connect writes a new save.
        QVERIFY(QFile::exists(savedUserProxySettingPath()));
    }

    void disableClearsThenTakesTheListBackThenTheFlag() {
        corePort(7889);
        enable();
        clearLog();
        int commandsAtFlag = -1;
        // Records how many log lines exist at the moment capture switches off.
        connect(core_.get(), &CoreService::captureOnChanged, this,
                [&] { commandsAtFlag = int(logLines().size()); });
        disable();
        // Exactly two steps: the platform clear, then one `reg delete` that takes the bypass list
        // back to the user's, here none.
        QCOMPARE(steps(), QStringList({QStringLiteral("platform clear"), QStringLiteral("reg delete")}));
        // A value of 2 means the flag flips only after both steps are done.
        QCOMPARE(commandsAtFlag, 2);
        QCOMPARE(prefBool(QString::fromLatin1(pref::system_proxy)), std::optional<bool>(false));
    }

    void aFailedClearReachesTheCaller() {
        corePort(7889);
        enable();
        // From here on, every clear throws.
        installProxy(true);
        bool raised = false;
        runTask([&]() -> QCoro::Task<> {
            try {
                // The error is not caught inside disableSystemProxy. It reaches this caller.
                co_await disableSystemProxy(*core_);
            } catch (const SystemProxyError&) {
                raised = true;
            }
        });
        QVERIFY(raised);
        // A failed clear leaves the service capturing and the registry still ours.
        QVERIFY(core_->captureOn());
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional(kOurServer));
    }

    void watcherTick_data() {
        QTest::addColumn<QString>("server"); // null: the value is deleted
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<WatcherOutcome>("outcome");

        // DWORD data for ProxyEnable: switched on, switched off.
        const QString on = QStringLiteral("1"), off = QStringLiteral("0");
        // The tick finds the setting ours in both the per-kind and the one-for-all form.
        QTest::newRow("ours, per kind") << kOurServer << on << WatcherOutcome{.ours = true};
        QTest::newRow("ours, one server for all")
            << QStringLiteral("127.0.0.1:7889") << on << WatcherOutcome{.ours = true};
        // Switched off, but every entry still ours: cleared, so switching Windows on later does not
        // point at a dead port.
        QTest::newRow("switched off with our server") << kOurServer << off << WatcherOutcome{};
        QTest::newRow("switched off with our one server for all")
            << QStringLiteral("127.0.0.1:7889") << off << WatcherOutcome{};
        // Switched off, but one kind names a foreign server: the disconnect leaves both values as
        // they are.
        QTest::newRow("switched off with one kind foreign")
            << QStringLiteral("http=127.0.0.1:7889;https=10.0.0.5:8080") << off
            << WatcherOutcome{.leftInPlace = true};
        QTest::newRow("switched off with our loopback on another port")
            << QStringLiteral("127.0.0.1:17889") << off << WatcherOutcome{.leftInPlace = true};
        // Only our port matches; the host is foreign, so the setting is not ours.
        QTest::newRow("foreign server on our port")
            << QStringLiteral("http=10.0.0.5:7889;https=10.0.0.5:7889") << on
            << WatcherOutcome{.leftInPlace = true};
        QTest::newRow("loopback on another port")
            << QStringLiteral("127.0.0.1:17889") << on << WatcherOutcome{.leftInPlace = true};
        QTest::newRow("one kind foreign") << QStringLiteral("http=127.0.0.1:7889;https=10.0.0.5:8080") << on
                                          << WatcherOutcome{.leftInPlace = true};
        // Nothing to go on: the disconnect clears as usual.
        QTest::newRow("no server value") << QString() << on << WatcherOutcome{};
        // The values are ours, but `reg` fails: the tick still reports the setting lost, and the
        // disconnect clears as usual.
        QTest::newRow("reg failing") << kOurServer << on << WatcherOutcome{.regFails = true};
    }
    void watcherTick() {
        QFETCH(QString, server);
        QFETCH(QString, enabled);
        QFETCH(WatcherOutcome, outcome);
        // Unpacks the three fields in their declared order.
        const auto [regFails, ours, leftInPlace] = outcome;
        corePort(7889);
        enable();
        if (server.isNull())
            regDelete(QStringLiteral("ProxyServer"));
        else
            regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), server);
        regSet(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), enabled);
        // Read after the change, so leftInPlace can be checked against exactly what the tick saw.
        const auto serverBefore = regValue(QStringLiteral("ProxyServer"));
        const auto enabledBefore = regValue(QStringLiteral("ProxyEnable"));

        SystemProxyWatcher watcher;
        watcher.setCoreService(core_.get());
        int toggles = 0;
        whenLost(watcher, [&]() -> QCoro::Task<bool> {
            ++toggles;
            co_return true;
        });
        // The message serial grows by one with each message shown.
        const int messagesBefore = services_->messages.serial();
        if (regFails) qputenv("KIVO_FAKEWIN_REG_FAIL", "1");
        runTask([&]() -> QCoro::Task<> { co_await watcher.systemProxyWatcherTick(); });
        // The failure is lifted before any helper `reg` runs below.
        qunsetenv("KIVO_FAKEWIN_REG_FAIL");

        // Whatever the tick found, no check is left running after it.
        QVERIFY(!watcher.proxyWatchBusy());
        if (ours) {
            QCOMPARE(toggles, 0);
            QVERIFY(!watcher.proxyWatchPaused());
            QCOMPARE(services_->messages.serial(), messagesBefore);
            return;
        }
        QCOMPARE(toggles, 1);
        // After one loss the watcher pauses, shows the translated "system_proxy_changed" text
        // once, and uses the red message colour.
        QVERIFY(watcher.proxyWatchPaused());
        QCOMPARE(services_->messages.serial(), messagesBefore + 1);
        QCOMPARE(services_->messages.text(), translate(QStringLiteral("system_proxy_changed")));
        QCOMPARE(services_->messages.color(), QColor::fromRgba(kMessageRed));

        // A paused watcher checks nothing.
        clearLog();
        runTask([&]() -> QCoro::Task<> { co_await watcher.systemProxyWatcherTick(); });
        // After clearLog, no `reg` line means the paused tick ran no check.
        QCOMPARE(int(logLines("reg").size()), 0);
        QCOMPARE(toggles, 1);

        // The disconnect's step.
        disable();
        QVERIFY(!core_->captureOn());
        // The user had no bypass list in any row, so it ends up missing.
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")), std::nullopt);
        if (leftInPlace) {
            QCOMPARE(regValue(QStringLiteral("ProxyServer")), serverBefore);
            QCOMPARE(regValue(QStringLiteral("ProxyEnable")), enabledBefore);
        } else {
            QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::nullopt);
            // The user's own setting is back: here, none at all.
            QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::nullopt);
        }
        // The next connect's disconnect clears again.
        QVERIFY(!core_->foreignSystemProxyLeft());
    }

    // What the watcher found belongs to the service it watched: a service that starts after it
    // clears its own proxy setting as usual.
    void aFindingEndsWithItsService() {
        corePort(7889);
        enable();
        // A foreign server, so the tick below reports a loss and pauses.
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), QStringLiteral("10.0.0.5:8080"));
        {
            // Scoped, so this watcher and its connection are gone before the new service starts.
            SystemProxyWatcher watcher;
            watcher.setCoreService(core_.get());
            whenLost(watcher, []() -> QCoro::Task<bool> { co_return true; });
            runTask([&]() -> QCoro::Task<> { co_await watcher.systemProxyWatcherTick(); });
            QVERIFY(watcher.proxyWatchPaused());
        }
        // The service ends without its disconnect; the next one finds our setting in place again.
        core_ = std::make_unique<CoreService>(std::make_unique<WindowsSystemProxySwitch>());
        core_->initCoreServiceFields();
        corePort(7889);
        // Our setting is back in place. The new service's disable must clear it, since it was not
        // marked as foreign.
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), kOurServer);
        disable();
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::nullopt);
        // The user's own setting is back: here, none at all.
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::nullopt);
    }

    void aSlowRegKeepsOneCheckInFlight() {
        corePort(7889);
        enable();
        clearLog();
        SystemProxyWatcher watcher;
        watcher.setCoreService(core_.get());
        int toggles = 0;
        whenLost(watcher, [&]() -> QCoro::Task<bool> {
            ++toggles;
            co_return true;
        });
        // Each fake `reg` run now takes about 300 ms.
        qputenv("KIVO_FAKEWIN_REG_DELAY_MS", "300");
        // Started and not awaited. The assertion just below shows that the check has begun and is
        // marked busy.
        auto first = watcher.systemProxyWatcherTick();
        QVERIFY(watcher.proxyWatchBusy());
        // The next tick finds the check running and does nothing.
        runTask([&]() -> QCoro::Task<> { co_await watcher.systemProxyWatcherTick(); });
        runTask([&]() -> QCoro::Task<> { co_await std::move(first); });
        QVERIFY(!watcher.proxyWatchBusy());
        // Both `reg` runs belong to the first check. The setting is ours, so there is no
        // disconnect and no pause.
        QCOMPARE(int(logLines("reg").size()), 2);
        QCOMPARE(toggles, 0);
        QVERIFY(!watcher.proxyWatchPaused());
    }

    void theTimerDisconnectsOnceOnAForeignProxy() {
        corePort(7889);
        enable();
        SystemProxyWatcher watcher;
        watcher.setCoreService(core_.get());
        int toggles = 0;
        whenLost(watcher, [&]() -> QCoro::Task<bool> {
            ++toggles;
            co_return true;
        });
        clearLog();
        watcher.startSystemProxyWatcher();
        // Starting creates the timer, and stopSystemProxyWatcher removes it again.
        QVERIFY(watcher.proxyWatchTimer());
        // Waits for a timer tick to run `reg`. The setting is still ours, so there is no
        // disconnect yet.
        QTRY_VERIFY(!logLines("reg").empty()); // ticking, all ours
        QCOMPARE(toggles, 0);
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), QStringLiteral("10.0.0.5:3128"));
        // Waits until a tick finds the foreign server and starts the one disconnect.
        QTRY_COMPARE(toggles, 1);
        QVERIFY(watcher.proxyWatchPaused());
        QVERIFY(!watcher.proxyWatchBusy());
        clearLog();
        // Some hundred ticks later: still one disconnect, no further checks.
        runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(std::chrono::seconds(100)); });
        QCOMPARE(toggles, 1);
        QCOMPARE(int(logLines("reg").size()), 0);
        watcher.stopSystemProxyWatcher();
        QVERIFY(!watcher.proxyWatchTimer());
    }

    // The quit clears the proxy while connected: a watcher check must not take that for someone
    // else's change and start a disconnect of its own, which would clear the user's setting the
    // quit has just put back. Once with the check starting after the quit's clear (the stop's
    // `reg delete` slowed down), once with a check already running when the quit begins.
    void theQuitQuietsTheWatcher_data() {
        QTest::addColumn<bool>("checkRunningFirst");
        QTest::newRow("check during the quit") << false;
        QTest::newRow("check running when the quit begins") << true;
    }
    void theQuitQuietsTheWatcher() {
        QFETCH(bool, checkRunningFirst);
        const QString userServer = QStringLiteral("proxy.corp.example:8080");
        const QString userOverride = QStringLiteral("*.corp.example;<local>");
        // The user's full setting before the connect. The quit must put back every one of these
        // values.
        regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), userServer);
        regSet(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
        regSet(QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"), userOverride);
        corePort(7889);
        enable();
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional(kOurServer));

        SystemProxyWatcher watcher;
        watcher.setCoreService(core_.get());
        int toggles = 0, disconnectsDone = 0;
        // What the connection's disconnect does to the proxy.
        whenLost(watcher, [&]() -> QCoro::Task<bool> {
            ++toggles;
            co_await core_->disableSystemProxy();
            ++disconnectsDone;
            co_return true;
        });
        const int messagesBefore = services_->messages.serial();
        clearLog();
        // Each `reg` run takes about 200 ms, which keeps the quit's `reg delete` and the check in
        // flight together.
        qputenv("KIVO_FAKEWIN_REG_DELAY_MS", "200");

        watcher.startSystemProxyWatcher();
        std::optional<QCoro::Task<>> check;
        if (checkRunningFirst) {
            // Started before the quit; it stays busy through its slowed `reg` runs.
            check.emplace(watcher.systemProxyWatcherTick());
            QVERIFY(watcher.proxyWatchBusy());
        }
        bool stopped = false;
        // Started at once and not awaited yet, so the quit runs alongside the check.
        auto stop = [&]() -> QCoro::Task<> {
            co_await core_->stopCore();
            stopped = true;
        }();
        if (!checkRunningFirst) {
            // Waits until the quit's platform clear is logged. The check started next then meets a
            // cleared registry while the quit's `reg delete` is still slowed.
            QTRY_COMPARE(int(logLines("platform clear").size()), 1);
            check.emplace(watcher.systemProxyWatcherTick());
        }
        runTask([&]() -> QCoro::Task<> { co_await std::move(*check); });
        runTask([&]() -> QCoro::Task<> { co_await std::move(stop); });
        QVERIFY(stopped);
        // Waits for any disconnect that did start to finish. With none started, this passes at
        // once.
        QTRY_COMPARE(disconnectsDone, toggles);
        qunsetenv("KIVO_FAKEWIN_REG_DELAY_MS");

        // Neither order leads to a disconnect or a message. The quit leaves the watcher paused and
        // its timer gone.
        QCOMPARE(toggles, 0);
        QCOMPARE(services_->messages.serial(), messagesBefore);
        QVERIFY(watcher.proxyWatchPaused());
        QVERIFY(!watcher.proxyWatchTimer());
        if (checkRunningFirst) {
            // The running check ended before the quit cleared anything.
            QCOMPARE(steps().mid(0, 3), QStringList({QStringLiteral("reg query"), QStringLiteral("reg query"),
                                                     QStringLiteral("platform clear")}));
        }
        // The user's server, flag and bypass list are all back, and the save is gone.
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional(userServer));
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional(QStringLiteral("0x1")));
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")), std::optional(userOverride));
        QVERIFY(!QFile::exists(savedUserProxySettingPath()));
        QVERIFY(!core_->captureOn());
    }

    void serverTextsThatCountAsOurs_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ours");
        QTest::newRow("per kind") << kOurServer << true;
        QTest::newRow("one for all") << QStringLiteral("127.0.0.1:7889") << true;
        QTest::newRow("trailing separator") << QStringLiteral("http=127.0.0.1:7889;") << true;
        // The port must match exactly: 17889 and 78890 are not 7889.
        QTest::newRow("longer port") << QStringLiteral("127.0.0.1:17889") << false;
        QTest::newRow("port prefix") << QStringLiteral("127.0.0.1:78890") << false;
        QTest::newRow("other host") << QStringLiteral("10.0.0.5:7889") << false;
        QTest::newRow("other loopback name") << QStringLiteral("localhost:7889") << false;
        // A null server text is never ours.
        QTest::newRow("empty") << QString() << false;
    }
    void serverTextsThatCountAsOurs() {
        QFETCH(QString, value);
        QFETCH(bool, ours);
        // Checks the text against port 7889 on its own, without any registry or watcher.
        QCOMPARE(isOurProxyServer(value, 7889), ours);
    }
};

// Runs every private slot of SystemProxyTest, with init and cleanup around each test.
QTEST_MAIN(SystemProxyTest)
#include "test_system_proxy.moc"
