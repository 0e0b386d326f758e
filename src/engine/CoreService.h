#pragma once

#include "data/Controller.h"
#include "engine/CoreConfig.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <stdexcept>

namespace kivo {

class ApiClient;
class CoreLibrary;
class CoreService;
class InstanceLock;

// How the client's capture through the Windows system proxy is switched on and off: in the client
// the Windows steps of engine/SystemProxyCapture.h (WindowsSystemProxySwitch); tests hand in their
// own. The core service that is built with it owns it.
class SystemProxySwitch {
public:
    virtual ~SystemProxySwitch() = default;
    virtual QCoro::Task<> enable(CoreService& core) = 0;
    virtual QCoro::Task<> disable(CoreService& core) = 0;
};

// Another instance of the client holds the instance lock: this process must end quietly.
class AnotherInstanceRunning : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one owner of the proxy core for the life of the process: it opens the core library, picks the
// local ports, prepares the core's home folder, holds the instance lock, starts the core and keeps
// the client's view of it (general configuration, proxies map, profiles, capture flag).
class CoreService : public Controller {
    Q_OBJECT
    Q_PROPERTY(QString homeDir READ homeDir NOTIFY homeDirChanged)
    Q_PROPERTY(QString profilePath READ profilePath WRITE setProfilePath NOTIFY profilePathChanged)
    Q_PROPERTY(QStringList profiles READ profiles NOTIFY profilesChanged)
    Q_PROPERTY(QString profileName READ profileName WRITE setProfileName NOTIFY profileNameChanged)
    Q_PROPERTY(QVariantMap generalConfig READ generalConfigMap NOTIFY generalConfigChanged)
    Q_PROPERTY(QVariantMap proxies READ proxiesMap NOTIFY proxiesChanged)
    Q_PROPERTY(bool captureOn READ captureOn NOTIFY captureOnChanged)
    Q_PROPERTY(int httpPort READ httpPort NOTIFY portsChanged)
    Q_PROPERTY(int socksPort READ socksPort NOTIFY portsChanged)
    Q_PROPERTY(int mixedPort READ mixedPort NOTIFY portsChanged)

public:
    // Throws std::invalid_argument without a switch.
    explicit CoreService(std::unique_ptr<SystemProxySwitch> proxySwitch, QObject* parent = nullptr);
    ~CoreService() override;

    // Field set-up, then the bootstrap. Throws AnotherInstanceRunning when the instance lock is
    // held elsewhere, and other errors when the core cannot be opened or started.
    static QCoro::Task<CoreService*> createCoreService(ApiClient* client,
                                                       std::unique_ptr<SystemProxySwitch> proxySwitch);
    // The core's home folder ("clash" in the app-data folder), also before a service runs.
    static QString standardHomeDir();

    // The client of the core's controller calls and of the profile download (the program's one,
    // handed in by the start-up). Throws when none was given.
    void setApiClient(ApiClient* client) { apiClient_ = client; }
    ApiClient& apiClient() const;

    // Opens the core library and hands it the host's native-API data (none here).
    void initCoreServiceFields();
    QCoro::Task<> bootstrapCore();

    QCoro::Task<int> pickFreePort(int wanted, int base);
    QCoro::Task<bool> isPortFree(int port);
    void acquireInstanceLock(const QString& homeDir);

    QCoro::Task<> reapplySystemProxyIfOn();
    QCoro::Task<> refreshCoreState();
    void scanProfiles();
    void reloadCoreConfig();
    QCoro::Task<> reloadCoreProxies();
    // The core's check of a profile file (isConfigValid), on a worker: it parses the whole file.
    QCoro::Task<bool> isProfileValid(QString path);

    // Sends {key: value} to the core; true when it took the change. The configuration is reloaded
    // whatever happened; a port change re-points the system proxy when the capture flag is stored.
    QCoro::Task<bool> patchCoreConfig(QString key, Json value);
    QCoro::Task<> ensureCorePorts();
    QCoro::Task<bool> checkCorePorts();
    bool isTunActive();

    QCoro::Task<> setSystemProxyFlag(bool on);
    QCoro::Task<bool> readSystemProxyFlag();
    // The system-proxy watcher found someone else's setting: the disconnect that follows leaves it
    // in place. An enable forgets it; the disable that follows uses it up.
    bool foreignSystemProxyLeft() const { return foreignSystemProxyLeft_; }
    void setForeignSystemProxyLeft(bool left) { foreignSystemProxyLeft_ = left; }
    // The system-proxy steps run one at a time, in the order asked. An enable that waits while a
    // later enable runs is covered by it (that one reads the newer configuration) and does not run
    // again; a disable drops the enables asked before it, and waits for the step in flight.
    QCoro::Task<> enableSystemProxy();
    QCoro::Task<> disableSystemProxy();

    // Awaits the system-proxy step in flight, clears the proxy when the flag is stored, releases the
    // lock. From then on no enable runs: nothing may set the proxy again behind the quit. The
    // watchers are told first and a check of theirs in flight is waited out, as the disconnect
    // does: the clear must not look to them like someone else's change.
    QCoro::Task<> stopCore();
    bool isStopping() const { return stopBegun_; }
    // A watcher's look at the Windows proxy begins and ends; the stop waits while one runs.
    void proxyCheckBegun() { ++proxyChecksRunning_; }
    void proxyCheckEnded() {
        if (proxyChecksRunning_ > 0) --proxyChecksRunning_;
    }
    void onClose() override;

    CoreLibrary& core();

    QString homeDir() const { return homeDir_; }
    QString profilePath() const { return profilePath_; }
    void setProfilePath(const QString& path);
    QStringList profiles() const { return profiles_; }
    // Whether the core refuses this profile (by its digest) for the first time since the last one
    // it refused: the user hears of a refused profile once, not at every refresh that brings it.
    bool firstRefusalOf(const QByteArray& digest) {
        return std::exchange(refusedProfile_, digest) != digest;
    }
    void profileAccepted() { refusedProfile_.clear(); }
    QString profileName() const { return profileName_; }
    void setProfileName(const QString& name);
    const std::optional<CoreGeneralConfig>& generalConfig() const { return generalConfig_; }
    QVariantMap generalConfigMap() const;
    const Json& proxies() const { return proxies_; }
    QVariantMap proxiesMap() const;
    bool captureOn() const { return captureOn_; }
    bool holdsInstanceLock() const;
    // The follow-up of the start (state read back, ports applied, system proxy set again) is done.
    bool isSynced() const { return synced_; }
    int httpPort() const { return httpPort_; }
    int socksPort() const { return socksPort_; }
    int mixedPort() const { return mixedPort_; }

signals:
    void homeDirChanged();
    void profilePathChanged();
    void profilesChanged();
    void profileNameChanged();
    void generalConfigChanged();
    void proxiesChanged();
    void captureOnChanged();
    void portsChanged();
    void synced();
    // The stop has begun: the watchers of the Windows proxy pause and stop ticking.
    void stopBegun();
    // A mode, the selection or the connection the tray menu shows has changed (refreshTrayMenu).
    void trayStateChanged();

private:
    void markSynced();

    struct ProxyTurn;
    // Waits until no system-proxy step runs, then holds the turn until the returned guard ends.
    QCoro::Task<std::shared_ptr<ProxyTurn>> takeProxyTurn();
    void passProxyTurn();
    bool proxyStepRunning_ = false;
    std::deque<std::coroutine_handle<>> proxyTurnWaiters_;
    quint64 enablesAsked_ = 0;
    quint64 enablesCovered_ = 0; // enables asked up to this serial need not run
    bool stopping_ = false;
    bool stopBegun_ = false;
    int proxyChecksRunning_ = 0;

    std::unique_ptr<SystemProxySwitch> proxySwitch_;
    QString homeDir_;
    QString profilePath_;
    std::unique_ptr<InstanceLock> lockFile_;
    QStringList profiles_;
    QString profileName_ = QStringLiteral("config.yaml");
    QByteArray refusedProfile_;
    std::optional<CoreGeneralConfig> generalConfig_;
    Json proxies_ = Json::object();
    quint64 proxiesReadsStarted_ = 0;
    quint64 proxiesReadApplied_ = 0; // the latest read whose answer was kept
    bool captureOn_ = false;
    bool foreignSystemProxyLeft_ = false;
    bool followUpStarted_ = false; // the bootstrap has started the follow-up that ends in synced()
    bool synced_ = false;
    CoreLibrary* core_ = nullptr;
    ApiClient* apiClient_ = nullptr;
    int httpPort_ = 0;
    int socksPort_ = 0;
    int mixedPort_ = 0;
};

} // namespace kivo
