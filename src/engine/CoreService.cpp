#include "engine/CoreService.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "base/Worker.h"
#include "data/JsonVariant.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/Ports.h"
#include "engine/SystemProxyCapture.h"
#include "platform/InstanceLock.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace kivo {
namespace {

using namespace std::chrono_literals;

const QString kDefaultProfile = QStringLiteral("config.yaml");
const QString kLockFileName = QStringLiteral("kivovpn.lock");

// Runs one of the core's long exports on a worker and hands back its result, or rethrows what it
// threw as it was thrown. The worker writes nothing of this frame, which may be gone by the time it
// ends: the result comes back through the worker's own slot.
template <typename Fn> auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
    co_return co_await startOnWorker(std::move(fn));
}

// The stored profile name names a file inside the home folder; anything that could reach outside
// it (a path, "..") is not used.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
}

int wantedPort(const std::optional<qint64>& stored, int fallback, const char* key) {
    if (!stored) return fallback;
    if (*stored < 1 || *stored > 65535) {
        logWarning(lcEngine()) << "stored" << key << "is not a port, using" << fallback;
        return fallback;
    }
    return static_cast<int>(*stored);
}

// Copies each asset whose target does not exist yet; returns the first failure, empty when all went.
QString copyMissingAssets(const QString& assets, const QList<QPair<QString, QString>>& copies) {
    for (const auto& [source, target] : copies) {
        if (QFileInfo::exists(target)) continue;
        QFile in(QDir(assets).filePath(source));
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read asset %1: %2").arg(in.fileName(), in.errorString());
        const QByteArray bytes = in.readAll();
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    }
    return {};
}

} // namespace

CoreService::CoreService(std::unique_ptr<SystemProxySwitch> proxySwitch, QObject* parent)
    : Controller(parent)
    , proxySwitch_(std::move(proxySwitch)) {
    if (!proxySwitch_) throw std::invalid_argument("a core service needs its system-proxy switch");
}

CoreService::~CoreService() = default;

QString CoreService::standardHomeDir() {
    return QDir(appDataDir()).filePath(QStringLiteral("clash"));
}

QCoro::Task<CoreService*> CoreService::createCoreService(ApiClient* client,
                                                         std::unique_ptr<SystemProxySwitch> proxySwitch) {
    auto service = std::make_unique<CoreService>(std::move(proxySwitch));
    service->setApiClient(client);
    service->initCoreServiceFields();
    co_await service->bootstrapCore();
    co_return service.release();
}

void CoreService::initCoreServiceFields() {
    core_ = &CoreLibrary::open();
    // There is no host runtime whose native-API data the core could use.
    core_->initNativeApiBridge(nullptr);
}

ApiClient& CoreService::apiClient() const {
    if (!apiClient_) throw std::runtime_error("the core service has no API client");
    return *apiClient_;
}

CoreLibrary& CoreService::core() {
    if (!core_) throw CoreLibraryError("the core library is not open");
    return *core_;
}

QCoro::Task<> CoreService::bootstrapCore() {
    QPointer<CoreService> self(this);

    QString name = (co_await getStringPreference(pref::yaml)).value_or(kDefaultProfile);
    if (!isPlainFileName(name)) {
        logWarning(lcEngine()) << "stored profile name is not a file name, using" << kDefaultProfile;
        name = kDefaultProfile;
    }

    const int wantedHttp =
        wantedPort(co_await getIntPreference(pref::http_port), ports::kDefaultHttp, pref::http_port);
    const int wantedSocks =
        wantedPort(co_await getIntPreference(pref::socks_port), ports::kDefaultSocks, pref::socks_port);
    const int wantedMixed =
        wantedPort(co_await getIntPreference(pref::mixed_port), ports::kDefaultMixed, pref::mixed_port);

    const int http = co_await pickFreePort(wantedHttp, ports::kHttpBase);
    const int socks = co_await pickFreePort(wantedSocks, ports::kSocksBase);
    const int mixed = co_await pickFreePort(wantedMixed, ports::kMixedBase);
    if (!self) co_return;
    httpPort_ = http;
    socksPort_ = socks;
    mixedPort_ = mixed;
    emit portsChanged();

    setProfileName(name);

    homeDir_ = standardHomeDir();
    emit homeDirChanged();
    const QString profilePath = QDir(homeDir_).filePath(name);
    if (!QDir().mkpath(homeDir_)) throw std::runtime_error("cannot create the core home folder");

    const QString assets = assetsDir();
    const QList<QPair<QString, QString>> copies = {
        {QStringLiteral("clash/Country.mmdb"), QDir(homeDir_).filePath(QStringLiteral("Country.mmdb"))},
        {QStringLiteral("clash/config.yaml"), profilePath},
        {QStringLiteral("clash/geoip.dat"), QDir(homeDir_).filePath(QStringLiteral("geoip.dat"))},
        {QStringLiteral("clash/geoip.metadb"), QDir(homeDir_).filePath(QStringLiteral("geoip.metadb"))},
        {QStringLiteral("clash/geosite.dat"), QDir(homeDir_).filePath(QStringLiteral("geosite.dat"))},
    };
    const QString copyError = co_await startOnWorker(copyMissingAssets, assets, copies);
    if (!copyError.isEmpty()) throw std::runtime_error(copyError.toStdString());
    if (!self) co_return;

    acquireInstanceLock(homeDir_);

    // The core's start-up calls, in this order and with nothing in between.
    auto& c = core();
    c.setHomeDir(homeDir_);
    c.clashInit(homeDir_);
    c.setConfig(profilePath);
    c.setExtController(ports::kController);
    c.parseOptions();

    followUpStarted_ = true;
    Clock::singleShot(0ms, this, [this] {
        auto followUp = [](QPointer<CoreService> self) -> QCoro::Task<> {
            try {
                co_await self->reapplySystemProxyIfOn();
            } catch (...) {
                if (self) self->markSynced();
                throw;
            }
            if (self) self->markSynced();
        };
        spawn(followUp(this), QStringLiteral("reapplySystemProxyIfOn"));
    });
}

QCoro::Task<int> CoreService::pickFreePort(int wanted, int base) {
    co_return co_await kivo::pickFreePort(wanted, base);
}

QCoro::Task<bool> CoreService::isPortFree(int port) {
    co_return co_await kivo::isPortFree(port);
}

void CoreService::acquireInstanceLock(const QString& homeDir) {
    QString why;
    lockFile_ = InstanceLock::acquire(QDir(homeDir).filePath(kLockFileName), &why);
    if (!lockFile_) throw AnotherInstanceRunning(why.toStdString());
}

bool CoreService::holdsInstanceLock() const {
    return lockFile_ && lockFile_->isHeld();
}

QCoro::Task<> CoreService::reapplySystemProxyIfOn() {
    QPointer<CoreService> self(this);
    co_await refreshCoreState();
    if (!self) co_return;
    // Before the ports are applied: a port patch with the flag stored sets the proxy again.
    if (co_await readSystemProxyFlag() && co_await savedProxyReplacedSince()) {
        if (!self) co_return;
        // The earlier run ended while connected and someone set the Windows proxy since: that
        // setting is the user's now. It stays, and the one saved before ours is older than it,
        // so nothing may put that back over it.
        logInfo(lcEngine()) << "the Windows proxy was changed since the last run; it is left in place";
        setForeignSystemProxyLeft(true);
        co_await disableSystemProxy();
    }
    if (!self) co_return;
    co_await ensureCorePorts();
    if (!self) co_return;
    const bool on = co_await readSystemProxyFlag();
    if (self && on) co_await enableSystemProxy();
    // A saved setting without the flag: the earlier run ended between saving it and its first
    // change, or while putting it back. With the flag, the disconnect at the home start puts it back.
    else if (self) restoreUserProxySetting();
}

QCoro::Task<> CoreService::refreshCoreState() {
    scanProfiles();
    reloadCoreConfig();
    co_await reloadCoreProxies();
}

void CoreService::scanProfiles() {
    QStringList found;
    const auto entries =
        QDir(homeDir_).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (!path.toLower().endsWith(QLatin1String(".yaml")) || found.contains(path)) continue;
        logDebug(lcEngine()) << "detected: " + path;
        found << path;
    }
    if (found != profiles_) {
        profiles_ = found;
        emit profilesChanged();
    }
}

void CoreService::reloadCoreConfig() {
    const QString text = core().getConfigs();
    const auto parsed = CoreGeneralConfig::fromJson(Json::parse(text.toStdString()));
    if (generalConfig_ != parsed) {
        generalConfig_ = parsed;
        emit generalConfigChanged();
    }
}

QCoro::Task<> CoreService::reloadCoreProxies() {
    // The answer about a large profile is megabytes of JSON: the core writes it and it is read on a
    // worker. Of reads that overlap, the one started last is the one kept.
    QPointer<CoreService> self(this);
    const quint64 read = ++proxiesReadsStarted_;
    CoreLibrary* library = &core();
    Json parsed = co_await onWorker([library] { return library->getProxiesJson(); });
    if (!self || read < proxiesReadApplied_) co_return;
    proxiesReadApplied_ = read;
    if (!parsed.is_object()) throw CoreConfigError("the core's proxies are not an object");
    if (parsed != proxies_) {
        proxies_ = std::move(parsed);
        emit proxiesChanged();
    }
}

QCoro::Task<bool> CoreService::isProfileValid(QString path) {
    CoreLibrary* library = &core();
    co_return co_await onWorker([library, path] { return library->isConfigValid(path); }) == 0;
}

QCoro::Task<bool> CoreService::patchCoreConfig(QString key, Json value) {
    QPointer<CoreService> self(this);
    bool accepted = false;
    std::exception_ptr error;
    try {
        Json change = Json::object();
        change[key.toStdString()] = std::move(value);
        accepted = core().changeConfigField(QString::fromStdString(change.dump())) == 0;
    } catch (...) {
        error = std::current_exception();
    }
    reloadCoreConfig();
    if (key.endsWith(QLatin1String("port")) && co_await readSystemProxyFlag() && self)
        spawn(enableSystemProxy(), QStringLiteral("enableSystemProxy"));
    if (error) std::rethrow_exception(error);
    co_return accepted;
}

QCoro::Task<> CoreService::ensureCorePorts() {
    QPointer<CoreService> self(this);
    if (!generalConfig_) co_return;
    if (generalConfig_->port && *generalConfig_->port == 0)
        co_await patchCoreConfig(QStringLiteral("port"), httpPort_);
    if (!self) co_return;
    if (generalConfig_ && generalConfig_->mixedPort && *generalConfig_->mixedPort == 0)
        co_await patchCoreConfig(QStringLiteral("mixed-port"), mixedPort_);
    if (!self) co_return;
    if (generalConfig_ && generalConfig_->socksPort && *generalConfig_->socksPort == 0)
        co_await patchCoreConfig(QStringLiteral("socks-port"), socksPort_);
}

QCoro::Task<bool> CoreService::checkCorePorts() {
    QPointer<CoreService> self(this);
    try {
        co_await refreshCoreState();
        co_await Clock::sleepFor(1s);
        if (!self) co_return true;
        co_await ensureCorePorts();
        co_await Clock::sleepFor(1s);
        if (!self) co_return true;
        co_await refreshCoreState();
        if (!generalConfig_) co_return true;
        const auto& c = *generalConfig_;
        if (c.port != std::optional<qint64>(httpPort_)) co_return false;
        if (c.mixedPort != std::optional<qint64>(mixedPort_)) co_return false;
        if (c.socksPort != std::optional<qint64>(socksPort_)) co_return false;
        co_return true;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "checking the core's ports failed:" << e.what();
        co_return true;
    }
}

bool CoreService::isTunActive() {
    return core().isTunEnable() == 1;
}

QCoro::Task<> CoreService::setSystemProxyFlag(bool on) {
    if (captureOn_ != on) {
        captureOn_ = on;
        emit captureOnChanged();
    }
    co_await setPreference(pref::system_proxy, on);
}

QCoro::Task<bool> CoreService::readSystemProxyFlag() {
    co_return (co_await getBoolPreference(pref::system_proxy)).value_or(false);
}

// Holding the turn; handing it on when the holder's step ends, however it ends.
struct CoreService::ProxyTurn {
    QPointer<CoreService> service;
    ~ProxyTurn() {
        if (service) service->passProxyTurn();
    }
};

QCoro::Task<std::shared_ptr<CoreService::ProxyTurn>> CoreService::takeProxyTurn() {
    struct Wait {
        CoreService* s;
        bool await_ready() {
            if (s->proxyStepRunning_) return false;
            s->proxyStepRunning_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { s->proxyTurnWaiters_.push_back(waiter); }
        void await_resume() {}
    };
    co_await Wait{this};
    auto turn = std::make_shared<ProxyTurn>();
    turn->service = this;
    co_return turn;
}

void CoreService::passProxyTurn() {
    if (proxyTurnWaiters_.empty()) {
        proxyStepRunning_ = false;
        return;
    }
    // The turn goes straight to the longest waiter; it stays taken.
    const auto next = proxyTurnWaiters_.front();
    proxyTurnWaiters_.pop_front();
    next.resume();
}

QCoro::Task<> CoreService::enableSystemProxy() {
    if (stopping_) co_return;
    const quint64 asked = ++enablesAsked_;
    const auto turn = co_await takeProxyTurn();
    if (stopping_ || asked <= enablesCovered_) co_return;
    enablesCovered_ = enablesAsked_;
    co_await proxySwitch_->enable(*this);
}

QCoro::Task<> CoreService::disableSystemProxy() {
    enablesCovered_ = enablesAsked_;
    const auto turn = co_await takeProxyTurn();
    co_await proxySwitch_->disable(*this);
}

QCoro::Task<> CoreService::stopCore() {
    QPointer<CoreService> self(this);
    stopBegun_ = true;
    emit stopBegun();
    while (proxyChecksRunning_ > 0) {
        co_await Clock::sleepFor(std::chrono::milliseconds(100));
        if (!self) co_return;
    }
    // A quit during the start's follow-up waits for it: the follow-up saves the user's Windows
    // setting before it sets ours again, and the clearing below puts back only a saved setting;
    // cleared before that, the user's own bypass list would be deleted.
    if (followUpStarted_ && !synced_) {
        co_await qCoro(this, &CoreService::synced, std::chrono::seconds(30));
        if (!self) co_return;
    }
    stopping_ = true;
    {
        const auto turn = co_await takeProxyTurn();
        const bool on = co_await readSystemProxyFlag();
        if (!self) co_return;
        if (on) co_await proxySwitch_->disable(*this);
    }
    if (!self) co_return;
    if (lockFile_) {
        lockFile_->release();
        lockFile_.reset();
    }
}

void CoreService::markSynced() {
    synced_ = true;
    emit synced();
}

void CoreService::onClose() {
    spawn(stopCore(), QStringLiteral("stopCore"));
}

void CoreService::setProfilePath(const QString& path) {
    if (path == profilePath_) return;
    profilePath_ = path;
    emit profilePathChanged();
}

void CoreService::setProfileName(const QString& name) {
    if (name == profileName_) return;
    profileName_ = name;
    emit profileNameChanged();
}

QVariantMap CoreService::generalConfigMap() const {
    return generalConfig_ ? jsonToVariantMap(generalConfig_->toJson()) : QVariantMap{};
}

QVariantMap CoreService::proxiesMap() const {
    return jsonToVariantMap(proxies_);
}

} // namespace kivo
