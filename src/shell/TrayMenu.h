#pragma once

#include "data/RecordControllers.h"
#include "engine/CoreConfig.h"
#include "platform/TrayIcon.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

namespace kivo {

class AppController;
class CoreService;

inline constexpr const char* kTrayIconCaptureOn = "images/brand/kivovpn_ico.ico";
inline constexpr const char* kTrayIconCaptureOff = "images/brand/k_no_padding_70_trans.ico";

// What the keyless proxy items do (the node items and the two mode items). The composition root
// points them at the home controller's handlers and the start-up hands them to the tray; a tray
// without them (a test host) does nothing on these items.
struct TrayProxyActions {
    std::function<void(int groupIndex, int nodeIndex)> serverSelected;
    std::function<void()> ruleModeSelected;
    std::function<void()> globalModeSelected;
};

// What the proxy part of the menu shows.
struct TrayProxyState {
    bool newVersionAvailable = false;
    bool ruleMode = false;
    bool tunMode = true;
    bool connected = false;
    int selectedGroupIndex = 0;
    int selectedNodeIndex = 0;
    NodeGroupMap groups;
    std::optional<CoreGeneralConfig> config; // the core's general configuration, when known

    // From the app-wide controllers and the core service (each may be missing).
    static TrayProxyState from(const AppController* app, const ServerController* servers,
                               const CoreService* core);
};

// The fixed base menu, in Chinese or English.
TrayMenuItems baseTrayMenu(bool chinese, bool launchAtLoginChecked);
// The proxy part placed before the base menu. Labels go through translate(). A node item, when
// clicked, finds its node again by the group and node names it shows, so a menu built before the
// groups changed never selects another node than the one the user read.
TrayMenuItems trayProxyPart(const TrayProxyState& state, const std::function<NodeGroupMap()>& currentGroups,
                            const TrayProxyActions& actions);

// The tray: the icon that shows whether traffic capture is on, its menu, the handlers of the base
// items and of the icon's clicks, and the listeners. One for the process, in the registry.
//
// From the home controller's start on (its first refreshTrayMenu), the menu is built again, once per
// turn of the event loop however many changes came, whenever the modes, the selection, the
// connection, the node groups, the core's configuration or the capture flag change.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    TrayMenu(TrayIcon& icon, QWindow* window, QObject* parent = nullptr);
    ~TrayMenu() override;

    TrayIcon& icon() { return icon_; }
    void setWindow(QWindow* window) { window_ = window; }
    QWindow* window() const { return window_; }
    void setProxyActions(TrayProxyActions actions) { actions_ = std::move(actions); }
    const TrayProxyActions& proxyActions() const { return actions_; }
    // The tray's quit (close the window, stop the core service, exit 0), given by the start-up.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

    // The platform's first preferred language ("zh" picks the Chinese base menu). Tests replace it.
    void setLanguageSource(std::function<QString()> source) { language_ = std::move(source); }
    QString languageCode() const;

    // Sets the icon from `system_proxy` and the whole menu: the extra items, then the base menu.
    QCoro::Task<> buildTrayMenu(std::optional<TrayMenuItems> extra = std::nullopt);
    // The proxy part from the current state, then buildTrayMenu with it (started, not awaited).
    void refreshTrayMenu();
    bool proxyPartShown() const { return live_; }
    int builds() const { return builds_; }

    // The listener method of the tab frame and of the splash page for the base items. One click
    // is handled once, also while both pages listen (the one route replacing the other).
    void onTrayBasicItemClicked(TrayItem& item);
    void showAndFocusWindow();
    void popUpTrayMenu();
    void onWindowClose();

    // The app-wide state whose changes rebuild the menu; one not given is not watched (and its
    // part of the menu reads as empty).
    void watch(AppController* app, ServerController* servers, CoreService* core);

    static QString iconPathFor(bool captureOn);
    // Start at login as the facility answers; false on any failure.
    static QCoro::Task<bool> isLaunchAtLoginEnabled();

signals:
    void built();

private:
    void scheduleRebuild();

    TrayIcon& icon_;
    QPointer<QWindow> window_;
    TrayProxyActions actions_;
    std::function<void()> quit_;
    std::function<QString()> language_;
    QPointer<AppController> app_;
    QPointer<ServerController> servers_;
    QPointer<CoreService> core_;
    QList<QMetaObject::Connection> watched_;
    QTimer rebuild_;
    bool live_ = false;
    int builds_ = 0;
    quint64 buildSerial_ = 0;
    quint64 handledClick_ = 0;
};

// The process's tray, or null before the start-up built it.
TrayMenu* trayMenu();

} // namespace kivo
