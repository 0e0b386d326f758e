/*
 * Drives the core's proxy mode, its node selection and its TUN switch from the app's controllers.
 * applyProxyMode patches the core's mode, then runs selectCurrentProxy, which reads the selected
 * group and node indices, picks a Selector group with chooseSelectorGroup and hands both to
 * selectCoreProxy. changeTunMode wraps setTunEnabled, which on switch-on polls the core until it
 * reports the change complete. Each coroutine keeps a QPointer to the service across its awaits,
 * so a service destroyed meanwhile ends the work instead of being touched, and the tray is told
 * only after a step succeeded.
 */
#include "engine/ProxyModes.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;

constexpr auto kTunPollInterval = 500ms;
const QString kGlobalGroup = QStringLiteral("GLOBAL");

// Raised inside the switch-on poll so that every way it stops (given up, out of time, service
// gone) lands in the one catch that reloads the configuration.
class TunWaitEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

QString coreModeText(ProxyMode mode) {
    return mode == ProxyMode::rule ? QStringLiteral("Rule") : QStringLiteral("Global");
}

QString labelKey(ProxyMode mode) {
    return mode == ProxyMode::rule ? QStringLiteral("smart_mode") : QStringLiteral("all_proxy_mode");
}

QString labelKey(TrafficCaptureMode mode) {
    return mode == TrafficCaptureMode::tun ? QStringLiteral("proxy_mode_tun")
                                           : QStringLiteral("proxy_mode_proxy");
}

QString tunChangeText(bool on) {
    Json tun = Json::object();
    tun["enable"] = on;
    tun["stack"] = kTunStack;
    tun["auto-route"] = kTunAutoRoute;
    tun["auto-detect-interface"] = kTunAutoDetectInterface;
    return QString::fromStdString(Json{{"tun", tun}}.dump());
}

void refreshTrayMenu(CoreService* core) {
    if (core) emit core->trayStateChanged();
}

QString chooseSelectorGroup(const Json& proxies, const QString& node, bool ruleMode) {
    const std::string wanted = node.toStdString();
    QString chosen;
    for (const auto& [name, entry] : proxies.items()) {
        if (!entry.is_object() || entry.value("type", Json()) != "Selector") continue;
        const bool isGlobal = name == kGlobalGroup.toStdString();
        // ruleMode == isGlobal skips GLOBAL in rule mode and every other group in global mode.
        if (ruleMode == isGlobal) continue;
        const Json members = entry.value("all", Json::array());
        if (!members.is_array()) continue;
        for (const auto& m : members) {
            if (m.is_string() && m.get<std::string>() == wanted) {
                chosen = QString::fromStdString(name);
                // The break only leaves the member loop and the scan goes on, so when groups A and
                // then B both list the node, B is returned.
                break;
            }
        }
    }
    return chosen;
}

QCoro::Task<bool> applyProxyMode(ProxyModeTargets targets) {
    try {
        if (!targets.core || !targets.app) throw std::runtime_error("the core service or app state is gone");
        // The mode comes from the app's setting, not from the core, and it is patched before the
        // selection, so a refused patch leaves the selection untouched.
        const ProxyMode mode = proxyModeOf(targets.app->ruleMode());
        const bool patched =
            co_await targets.core->patchCoreConfig(QStringLiteral("mode"), coreModeText(mode).toStdString());
        if (!patched) co_return false;
        const bool selected = co_await selectCurrentProxy(targets);
        if (selected) refreshTrayMenu(targets.core);
        co_return selected;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "applying the proxy mode failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> selectCurrentProxy(ProxyModeTargets targets) {
    try {
        if (!targets.core || !targets.app || !targets.servers)
            throw std::runtime_error("the core service or app state is gone");
        const NodeGroupMap& groups = targets.servers->groups();
        // With no groups yet there is nothing to select: this returns false without a warning,
        // unlike the checks below, which throw into the logging catch.
        if (groups.empty()) co_return false;
        const Json& all = targets.core->proxies();
        if (!all.contains("proxies") || !all["proxies"].is_object())
            throw std::runtime_error("the core's proxies have no proxies entry");

        const int groupIndex = targets.app->selectedGroupIndex();
        const int nodeIndex = targets.app->selectedNodeIndex();
        if (groupIndex < 0 || groupIndex >= int(groups.size()))
            throw std::out_of_range("the selected group index is out of range");
        const QStringList& nodes = groups[size_t(groupIndex)].second;
        if (nodeIndex < 0 || nodeIndex >= nodes.size())
            throw std::out_of_range("the selected node index is out of range");
        const QString node = nodes.at(nodeIndex);

        const QString group = chooseSelectorGroup(all["proxies"], node, targets.app->ruleMode());
        co_return co_await selectCoreProxy(*targets.core, group, node);
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "selecting the node failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> changeTunMode(QPointer<CoreService> core, bool on, TunWait wait) {
    try {
        if (!core) throw std::runtime_error("no core service");
        const bool ok = co_await setTunEnabled(*core, on, std::move(wait));
        if (ok) refreshTrayMenu(core);
        co_return ok;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "switching TUN failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> selectCoreProxy(CoreService& core, QString group, QString proxy) {
    // Taken before the await: if the service is destroyed during refreshCoreState, the result is
    // false even though the core took the change.
    QPointer<CoreService> self(&core);
    if (core.core().changeProxy(group, proxy) != 0) co_return false;
    co_await core.refreshCoreState();
    co_return bool(self);
}

QCoro::Task<bool> setTunEnabled(CoreService& core, bool on, TunWait wait) {
    QPointer<CoreService> self(&core);
    if (on) {
        try {
            // The answer code is kept but judged only after the poll, so even a refused change is
            // waited for and WINDOWS_TUN_INIT is still recorded.
            const qint32 taken = core.core().changeConfigField(tunChangeText(true));
            // The core finishes the change on its own time, also a change it refused.
            std::chrono::milliseconds waited{0};
            // The poll checks abandoned and the limit before each sleep, and the service and
            // abandoned again after it. With a limit of 1000 ms, for example, the core gets two
            // 500 ms polls, and the third pass throws.
            for (;;) {
                if (wait.abandoned && wait.abandoned()) throw TunWaitEnded("the switch-on was given up");
                if (waited >= wait.limit)
                    throw TunWaitEnded("the core did not finish switching TUN on in time");
                co_await Clock::sleepFor(kTunPollInterval);
                waited += kTunPollInterval;
                if (!self) throw TunWaitEnded("the core service is gone");
                if (wait.abandoned && wait.abandoned()) throw TunWaitEnded("the switch-on was given up");
                if (self->core().isChangeConfigComplete() == 1) break;
            }
            // Not awaited: the write is handed to spawn under the label WINDOWS_TUN_INIT.
            spawn(setPreference(pref::WINDOWS_TUN_INIT, true), QStringLiteral("WINDOWS_TUN_INIT"));
            co_return taken == 0;
        } catch (const std::exception& e) {
            logWarning(lcEngine()) << "switching TUN on failed:" << e.what();
            try {
                // The reload brings the service's copy of the configuration back in line with
                // whatever the core did. A failing reload is only logged, so false is still
                // returned.
                if (self) self->reloadCoreConfig();
            } catch (const std::exception& reload) {
                logWarning(lcEngine()) << "reading the core configuration failed:" << reload.what();
            }
            co_return false;
        }
    }

    bool taken = false;
    // Switch-off keeps going after a failure. The first exception is held while the system proxy
    // flag is cleared and the configuration reloaded, and only then is it rethrown to the caller;
    // a reload failure is kept only when nothing failed before it.
    std::exception_ptr error;
    try {
        taken = core.core().changeConfigField(tunChangeText(false)) == 0;
    } catch (...) {
        error = std::current_exception();
    }
    if (self) co_await self->setSystemProxyFlag(false);
    try {
        if (self) self->reloadCoreConfig();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
    co_return taken;
}

} // namespace kivo
