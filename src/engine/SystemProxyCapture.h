#pragma once

#include "engine/CoreConfig.h"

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

// The `reg` steps on HKCU\...\Internet Settings. Holds no state of its own: the user's own
// ProxyOverride, kept while ours is in place, lives in a small file in the app-data folder so a
// crash does not lose it.
class ProxyRegistryHelper {
public:
    // Saves the user's ProxyOverride (once, until it is put back), then writes "<local>".
    QCoro::Task<> addProxyOverride();
    // Puts the user's ProxyOverride back, or deletes ours when there was none. With `onlyIfOurs`
    // a value that is no longer "<local>" (another program wrote its own) is left as it is.
    QCoro::Task<> removeProxyOverride(bool onlyIfOurs = false);
    QCoro::Task<bool> isSystemProxyStillOurs(std::optional<CoreGeneralConfig> config);
    QCoro::Task<ProxyOwnership> checkSystemProxy(std::optional<CoreGeneralConfig> config);

    static QString savedOverridePath();
};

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

} // namespace kivo
