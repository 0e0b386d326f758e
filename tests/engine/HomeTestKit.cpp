/*
 * Builds the world of a home-controller test. CoreWorld resolves the core's controls once, and for
 * each test points the fake commands at a fresh log and registry, installs the file-backed system
 * proxy and writes a two-node profile. It then starts CoreService with a step switch and seeds the
 * user's own proxy setting. HomeWorld also opens the preference store, makes the controllers and
 * installs a message sink that records what is shown. RecordingNeighbours write every hook into
 * the shared HookLog for tests to read. cleanup undoes init, and the core goes away before the
 * system proxy is uninstalled.
 */
#include "HomeTestKit.h"

#include "base/Clock.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/ProxyModes.h"
#include "engine/SystemProxyCapture.h"
#include "platform/CommandRunner.h"
#include "platform/SystemProxy.h"

#include <QDir>
#include <QFile>

namespace kivo::test {
namespace {

const QByteArray kProfile = R"(mode: rule
proxies:
  - {name: a, type: ss, server: 127.0.0.1, port: 1000, cipher: aes-128-gcm, password: p}
  - {name: b, type: ss, server: 127.0.0.1, port: 1001, cipher: aes-128-gcm, password: p}
proxy-groups:
  - {name: Proxy, type: select, proxies: [a, b]}
rules:
  - MATCH,Proxy
)";

// Blocks until the fake reg command finishes by running its task through runTask.
CommandResult reg(const QStringList& args) {
    CommandResult result;
    runTask([&]() -> QCoro::Task<> { result = co_await runCommand(QStringLiteral("reg"), args); });
    return result;
}

} // namespace

// Counts reg runs in the fake log when the message is shown, so a test can tell whether a message
// came before or after a registry change. Green means the colour equals kMessageGreen exactly,
// alpha included.
void RecordingMessages::showMessage(const QString& text, const QColor& color) {
    int regRuns = 0;
    for (const auto& line : readFakeWindowsLog(fakeLog_))
        if (line["cmd"] == "reg") ++regRuns;
    shown.append({text, color.rgba() == kMessageGreen, regRuns});
}

QStringList RecordingMessages::keys() const {
    QStringList out;
    for (const auto& m : shown)
        out << m.key;
    return out;
}

// The hook runs before the load suspends, and a 100 ms Clock sleep keeps the load pending so other
// work can interleave.
QCoro::Task<> RecordingNeighbours::loadNodes(bool force) {
    log_.loadNodes << force;
    if (log_.duringLoadNodes) log_.duringLoadNodes();
    co_await Clock::sleepFor(std::chrono::milliseconds(100));
}

QCoro::Task<bool> RecordingNeighbours::checkNodeMaintenance() {
    ++log_.maintenanceChecks;
    // The answer is read after the hook, so the hook may still change maintenanceAnswer.
    if (log_.duringMaintenance) co_await log_.duringMaintenance();
    co_return log_.maintenanceAnswer;
}

QCoro::Task<> RecordingNeighbours::switchTab(int tab) {
    log_.tabs << tab;
    // messageCount stays empty until HomeWorld sets it, and then 0 is recorded.
    log_.messagesAtTab << (log_.messageCount ? log_.messageCount() : 0);
    co_return;
}

QCoro::Task<> RecordingNeighbours::refreshHome(bool force) {
    log_.refreshHome << force;
    if (onRefreshHome) onRefreshHome(force);
    co_return;
}

void CoreWorld::initTestCase() {
    control = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
}

// Order matters here. The environment and the registry file must exist before the proxy is
// installed and the core starts, and the profile must be written before createCoreService reads
// it. trayRebuilds is zeroed before connecting, so it counts this core only. The user setting
// comes last, once the core is synced.
void CoreWorld::init(TestDataDir& data) {
    logPath = data.file(QStringLiteral("fakewin.log"));
    registryPath = data.file(QStringLiteral("registry.json"));
    useFakeWindowsCommands(logPath);
    qputenv("KIVO_FAKEWIN_REGISTRY", registryPath.toUtf8());
    SystemProxy::install(createFileSystemProxy(registryPath));
    control->reset();
    control->send({{"op", "tun"}, {"delayMs", 5}, {"neverUp", false}});
    writeFile(QDir(data.file(QStringLiteral("clash"))).filePath(QStringLiteral("config.yaml")), kProfile);
    runTask([this]() -> QCoro::Task<> {
        core.reset(co_await CoreService::createCoreService(nullptr, stepSwitch(proxySwitch)));
    });
    QVERIFY(core);
    trayRebuilds = 0;
    QObject::connect(core.get(), &CoreService::trayStateChanged, [this] { ++trayRebuilds; });
    QTRY_VERIFY(core->isSynced());
    regSet(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), kUserServer);
    regSet(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("0"));
}

// Clears the environment variables that tests may set to make reg fail or lag, so the next test
// starts without them.
void CoreWorld::cleanup() {
    qunsetenv("KIVO_FAKEWIN_REG_FAIL");
    qunsetenv("KIVO_FAKEWIN_REG_DELAY_MS");
    core.reset();
    SystemProxy::install(nullptr);
    control->reset();
}

void HomeWorld::initTestCase() {
    Clock::setTimeScale(0.001);
    CoreWorld::initTestCase();
}

// The store is opened first, as CoreWorld::init expects. hookLog is reassigned rather than
// replaced because neighbours holds a reference to it.
void HomeWorld::init() {
    data = std::make_unique<TestDataDir>();
    runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    CoreWorld::init(*data);

    app = std::make_unique<AppController>();
    servers = std::make_unique<ServerController>();
    servers->setGroups({{QStringLiteral("HK"), {QStringLiteral("a"), QStringLiteral("b")}}});
    user = std::make_unique<UserController>();
    UserInfo info;
    info.transfer_enable = 100;
    user->setUserInfo(info);
    subscribe = std::make_unique<SubscribeController>();
    notices = std::make_unique<NoticeController>();
    hookLog = HookLog{};
    neighbours.onRefreshHome = {};
    messages = std::make_unique<RecordingMessages>(logPath);
    hookLog.messageCount = [this] { return int(messages->shown.size()); };
    installMessageSink(messages.get());
    // Clears the logs so the registry writes and messages from setup are not seen by the test.
    clearLogs();
}

void HomeWorld::cleanup() {
    qunsetenv("KIVO_FAKEWIN_REG_FAIL");
    qunsetenv("KIVO_FAKEWIN_REG_DELAY_MS");
    // Flows still on the loop end against the deleted objects' pointers.
    QTest::qWait(50);
    runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
    registry().clear();
    uninstallMessageSink(messages.get());
    Clock::setNowOffsetMs(0);
    Clock::setFixedNowMs(std::nullopt);
    // Restores the 0.001 scale that initTestCase set, in case a test changed it.
    Clock::setTimeScale(0.001);
    app.reset();
    servers.reset();
    user.reset();
    subscribe.reset();
    notices.reset();
    CoreWorld::cleanup();
    data.reset();
}

Connection::Targets HomeWorld::targets(HomeFlags* flags) {
    return {flags, app.get(), core.get(), servers.get(), user.get(), subscribe.get()};
}

std::unique_ptr<Connection> HomeWorld::connection(HomeFlags* flags) {
    // The same neighbours object serves as both the nodes and the pages.
    return std::make_unique<Connection>(targets(flags), neighbours, neighbours);
}

void CoreWorld::coreReportsPorts(int http, int socks, int mixed) {
    const Json config{{"port", http}, {"socks-port", socks}, {"mixed-port", mixed}, {"mode", "rule"}};
    // The core answers getConfigs with this text from now on, and reloadCoreConfig makes the
    // service read it at once.
    control->send({{"op", "script"}, {"fn", "getConfigs"}, {"text", config.dump()}});
    core->reloadCoreConfig();
}

std::optional<QString> CoreWorld::regValue(const QString& name) {
    const auto r =
        reg({QStringLiteral("query"), QString::fromLatin1(kInternetSettingsKey), QStringLiteral("/v"), name});
    // A nonzero exit, as for a missing value, gives none.
    if (r.exitCode != 0) return std::nullopt;
    return regQueryValue(r.standardOutput, name);
}

void CoreWorld::regSet(const QString& name, const QString& type, const QString& value) {
    QCOMPARE(reg({QStringLiteral("add"), QString::fromLatin1(kInternetSettingsKey), QStringLiteral("/v"),
                  name, QStringLiteral("/t"), type, QStringLiteral("/d"), value, QStringLiteral("/f")})
                 .exitCode,
             0);
}

bool CoreWorld::userSettingBack() {
    const auto server = regValue(QStringLiteral("ProxyServer"));
    const auto enable = regValue(QStringLiteral("ProxyEnable"));
    // reg query shows the DWORD 0 as "0x0", and ProxyOverride must also be absent.
    if (server != kUserServer || enable != QStringLiteral("0x0")) {
        qWarning("the proxy setting is %s / %s", qPrintable(server.value_or("(none)")),
                 qPrintable(enable.value_or("(none)")));
        return false;
    }
    return !regValue(QStringLiteral("ProxyOverride"));
}

Json CoreWorld::fakeLog(const char* cmd) {
    Json some = Json::array();
    for (const auto& line : readFakeWindowsLog(logPath))
        if (!cmd || line["cmd"] == cmd) some.push_back(line);
    return some;
}

void CoreWorld::clearLogs() {
    QFile::remove(logPath);
    control->send({{"op", "clearLog"}});
}

void HomeWorld::clearLogs() {
    CoreWorld::clearLogs();
    if (messages) messages->shown.clear();
}

QStringList CoreWorld::coreCalls(const QStringList& exports, const QStringList& fold) {
    QStringList names;
    for (const auto& call : control->calls()) {
        QString fn = QString::fromStdString(call["fn"].get<std::string>());
        if (!exports.contains(fn)) continue;
        // The first argument arrives as argumentHex text, so decoding it and chopping the trailing
        // NUL gives the field name back.
        if (fn == QLatin1String("changeConfigField"))
            fn += QLatin1Char(' ') +
                  QString::fromUtf8(
                      QByteArray::fromHex(QByteArray::fromStdString(call["args"][0].get<std::string>()))
                          .chopped(1));
        // Folding compares whole names after the field is appended. For example, calls A, A, B, A
        // with fold {A} give A, B, A.
        if (fold.contains(fn) && !names.isEmpty() && names.last() == fn) continue;
        names << fn;
    }
    return names;
}

} // namespace kivo::test
