#pragma once

#include "engine/CoreConfig.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

namespace kivo {

class AppController;
class CoreService;
class ServerController;

// How the core routes: by its rules, or everything through the chosen node.
enum class ProxyMode { rule, global };
// How traffic reaches the core: its TUN adapter, or the Windows system proxy.
enum class TrafficCaptureMode { tun, systemProxy };

inline ProxyMode proxyModeOf(bool ruleMode) {
    return ruleMode ? ProxyMode::rule : ProxyMode::global;
}
inline TrafficCaptureMode captureModeOf(bool tunMode) {
    return tunMode ? TrafficCaptureMode::tun : TrafficCaptureMode::systemProxy;
}
// "Rule" or "Global", as the core's `mode` takes it.
QString coreModeText(ProxyMode mode);
QString labelKey(ProxyMode mode);
QString labelKey(TrafficCaptureMode mode);

// The TUN settings sent with every change of the core's `tun` section.
inline constexpr const char* kTunStack = "system";
inline constexpr bool kTunAutoRoute = true;
inline constexpr bool kTunAutoDetectInterface = true;
// The `tun` change as the core gets it, keys in their fixed order, no blanks.
QString tunChangeText(bool on);

// How long a TUN switch-on waits for the core to finish. The poll also stops as soon as `abandoned`
// answers true, so a switch-on that its caller gave up on stops polling and writes nothing.
struct TunWait {
    static constexpr std::chrono::milliseconds kDefaultLimit{180'000};
    std::chrono::milliseconds limit = kDefaultLimit;
    std::function<bool()> abandoned;
};

// What the mode operations work on: the core service and the app-wide controllers holding the
// modes, the selected node and the node groups.
struct ProxyModeTargets {
    QPointer<CoreService> core;
    QPointer<AppController> app;
    QPointer<ServerController> servers;
};

// After a change the tray menu shows: the core service tells its watchers (trayStateChanged), the
// tray among them. Nothing without a service.
void refreshTrayMenu(CoreService* core);

// The core's `mode` from AppController.ruleMode, then the node selection; false on any refusal.
QCoro::Task<bool> applyProxyMode(ProxyModeTargets targets);
// Puts the selected node into the selector group that should carry it.
QCoro::Task<bool> selectCurrentProxy(ProxyModeTargets targets);
// The selector group that should carry `node`: among the core's Selector groups in the order it
// lists them ("GLOBAL" only in global mode, everything but it in rule mode), the last one whose
// members include the node; empty when none does.
QString chooseSelectorGroup(const Json& proxies, const QString& node, bool ruleMode);
// setTunEnabled on the service, and the tray menu rebuilt on success; false without a service.
QCoro::Task<bool> changeTunMode(QPointer<CoreService> core, bool on, TunWait wait = {});

// Changes the selection of one group; true when the core took it (the core state is then read again).
QCoro::Task<bool> selectCoreProxy(CoreService& core, QString group, QString proxy);
// Switches the core's TUN section. On: waits for the core to finish (500 ms polls), records
// WINDOWS_TUN_INIT, true when the core took the change. Off: no poll; the capture flag is cleared
// and the configuration read again whatever the core said.
QCoro::Task<bool> setTunEnabled(CoreService& core, bool on, TunWait wait = {});

} // namespace kivo
