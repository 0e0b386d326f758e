#pragma once

#include "engine/CoreConfig.h"
#include "engine/CoreService.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace kivo {

class CoreService;

// What the Windows proxy setting is, seen from the client.
enum class ProxyOwnership {
    Ours,        // enabled and every entry is 127.0.0.1 with the core's port
    SwitchedOff, // switched off, every entry still ours: the disconnect clears it as usual
    Foreign,     // someone else's setting, left in place
    Unknown,     // it could not be read
};

// The `reg` steps on HKCU\...\Internet Settings. Holds no state of its own.
class ProxyRegistryHelper {
public:
    // Writes our bypass list "<local>".
    QCoro::Task<> addProxyOverride();
    // Deletes the bypass list. With `onlyIfOurs` a value that is no longer "<local>" (another
    // program wrote its own) is left as it is.
    QCoro::Task<> removeProxyOverride(bool onlyIfOurs = false);
    QCoro::Task<bool> isSystemProxyStillOurs(std::optional<CoreGeneralConfig> config);
    QCoro::Task<ProxyOwnership> checkSystemProxy(std::optional<CoreGeneralConfig> config);
};

// The user's own proxy setting (every value the client changes), saved to a file in the app-data
// folder before the client's first change, and put back by the disconnect or, after a crash, by
// the next start; the file goes only once the setting is back.
QString savedUserProxySettingPath();
// Saves the setting unless a saved one waits to be put back (a second enable, a port change or
// the re-apply after a crash must not save our own setting as the user's). False when it could
// not be saved: the client then changes nothing. `ourPort` is the port the client is about to
// point the proxy at; the file keeps the latest, so a later start knows the proxy as ours even when
// the core's port has changed since (a profile applied, another port chosen).
bool saveUserProxySetting(std::optional<qint64> ourPort = std::nullopt);
// The port of the client's own proxy that the saved file records; none without one.
std::optional<qint64> savedOurProxyPort();
// Puts a saved setting back and deletes the file. False when it could not be put back (the file
// stays for the next try); a file that cannot be read is set aside and not put back.
bool restoreUserProxySetting();

// Whether the Windows proxy is now someone else's setting, judged by the port of the saved file:
// the user (or another program) replaced ours after the run that saved it. False without a saved
// port, or when the setting cannot be read.
QCoro::Task<bool> savedProxyReplacedSince();

// The process-wide helper of the core service.
ProxyRegistryHelper& processRegistryHelper();

// The data text of one value in `reg query` output; none when the value is not listed.
std::optional<QString> regQueryValue(const QByteArray& output, const QString& name);
// Whether a ProxyServer text names only 127.0.0.1 with exactly that port ("127.0.0.1:7889" or
// per-kind entries "http=127.0.0.1:7889;https=127.0.0.1:7889").
bool isOurProxyServer(const QString& value, qint64 port);

// Points the Windows proxy at the core's HTTP port (unless it is 0), adds the bypass entry and sets
// the capture flag. A failed set request is only logged.
QCoro::Task<> enableSystemProxy(CoreService& service);
// Clears the Windows proxy, takes the bypass entry back and clears the capture flag. When the
// service's watcher found someone else's setting (CoreService::foreignSystemProxyLeft), this call
// leaves it in place.
QCoro::Task<> disableSystemProxy(CoreService& service);

// The client's system-proxy switch: enableSystemProxy and disableSystemProxy above.
class WindowsSystemProxySwitch final : public SystemProxySwitch {
public:
    QCoro::Task<> enable(CoreService& core) override;
    QCoro::Task<> disable(CoreService& core) override;
};

} // namespace kivo
