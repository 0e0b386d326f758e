/*
 * Builds the system tray's menu and icon from the proxy state read off the app controller, the
 * server controller and the core service. trayProxyPart turns a TrayProxyState snapshot into mode,
 * node, connection and port items, whose onClick handlers call the TrayProxyActions. buildTrayMenu
 * appends the fixed items of baseTrayMenu after awaiting the launch-at-login state, then gives the
 * list to TrayIcon. watch ties the controllers' change signals to a zero-interval single-shot
 * timer that merges a burst into one rebuild, but only once refreshTrayMenu has made the menu
 * live. startTrayMenu makes or reuses the registry's TrayMenu, wires it and builds the base menu.
 */
#include "shell/TrayMenu.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "engine/CoreService.h"
#include "engine/ProxyModes.h"
#include "platform/StartAtLogin.h"
#include "shell/AppLifecycle.h"
#include "shell/ShellSeams.h"
#include "shell/Translations.h"

#include <QDir>
#include <QLocale>

namespace kivo {
namespace {

// Items with a key are the ones onTrayBasicItemClicked matches by key; items without one act only
// through onClick.
TrayItem normalItem(std::optional<QString> key, QString label, QString tooltip = {}) {
    TrayItem item;
    item.key = std::move(key);
    item.label = std::move(label);
    item.tooltip = std::move(tooltip);
    return item;
}

// Keyless and disabled, so it only shows a state and cannot be clicked.
TrayItem statusLine(QString label) {
    TrayItem item = normalItem(std::nullopt, std::move(label));
    item.disabled = true;
    return item;
}

TrayItem checkItem(std::optional<QString> key, QString label, bool checked, QString tooltip = {}) {
    TrayItem item = normalItem(std::move(key), std::move(label), std::move(tooltip));
    item.kind = TrayItem::Kind::checkbox;
    item.checked = checked;
    return item;
}

TrayItem submenuItem(QString label, TrayMenuItems items, QString tooltip = {}) {
    TrayItem item = normalItem(std::nullopt, std::move(label), std::move(tooltip));
    item.kind = TrayItem::Kind::submenu;
    item.submenu = std::move(items);
    return item;
}

// Looks the key up through the shell's translate(); the key is taken as Latin-1.
QString tr(const char* key) {
    return translate(QString::fromLatin1(key));
}

// A missing port gives an empty text, so the line shows just its label.
QString portText(const std::optional<qint64>& port) {
    return port ? QString::number(*port) : QString();
}

// Both indices are bounds-checked; a -1 (nothing selected) or a stale index gives an empty name.
QString selectedNodeName(const TrayProxyState& s) {
    if (s.selectedGroupIndex < 0 || s.selectedGroupIndex >= int(s.groups.size())) return {};
    const QStringList& nodes = s.groups[size_t(s.selectedGroupIndex)].second;
    return s.selectedNodeIndex >= 0 && s.selectedNodeIndex < nodes.size() ? nodes.at(s.selectedNodeIndex)
                                                                          : QString();
}

} // namespace

// Each null source leaves its fields at TrayProxyState's defaults.
TrayProxyState TrayProxyState::from(const AppController* app, const ServerController* servers,
                                    const CoreService* core) {
    TrayProxyState s;
    if (app) {
        s.newVersionAvailable = app->newVersionAvailable();
        s.ruleMode = app->ruleMode();
        s.tunMode = app->tunMode();
        s.connected = app->connected();
        s.selectedGroupIndex = app->selectedGroupIndex();
        s.selectedNodeIndex = app->selectedNodeIndex();
    }
    if (servers) s.groups = servers->groups();
    if (core) s.config = core->generalConfig();
    return s;
}

TrayMenuItems baseTrayMenu(bool chinese, bool launchAtLoginChecked) {
    // These fixed items pick their text by the flag instead of the translation table.
    const auto text = [chinese](const char* zh, const char* en) {
        return chinese ? QString::fromUtf8(zh) : QString::fromLatin1(en);
    };
    TrayMenuItems items;
    // The leading separator parts these items from a proxy part placed before them.
    items.push_back(TrayItem::separator());
    items.push_back(checkItem(QStringLiteral("launchatlogin"), text("开机自动启动", "Launch At Login"),
                              launchAtLoginChecked));
    items.push_back(TrayItem::separator());
    items.push_back(normalItem(QStringLiteral("show"), text("显示KivoVPN", "Show KivoVPN")));
    items.push_back(normalItem(QStringLiteral("hide"), text("隐藏KivoVPN", "Hide KivoVPN")));
    items.push_back(TrayItem::separator());
    items.push_back(normalItem(QStringLiteral("exit"), text("退出", "Quit")));
    return items;
}

TrayMenuItems trayProxyPart(const TrayProxyState& s, const std::function<NodeGroupMap()>& currentGroups,
                            const TrayProxyActions& actions) {
    TrayMenuItems items;
    if (s.newVersionAvailable) {
        // While an update is pending, the proxy part is only the update item.
        items.push_back(normalItem(QStringLiteral("newversion"), tr("please_update")));
        return items;
    }

    // Exactly one of the two mode items is checked; neither has a key.
    TrayItem rule = checkItem(std::nullopt, tr("smart_mode"), s.ruleMode, tr("smart_mode_explain"));
    rule.onClick = [actions](TrayItem&) {
        if (actions.ruleModeSelected) actions.ruleModeSelected();
    };
    TrayItem global =
        checkItem(std::nullopt, tr("all_proxy_mode"), !s.ruleMode, tr("all_proxy_mode_explain"));
    global.onClick = [actions](TrayItem&) {
        if (actions.globalModeSelected) actions.globalModeSelected();
    };
    TrayMenuItems modes;
    modes.push_back(std::move(rule));
    modes.push_back(std::move(global));
    items.push_back(submenuItem(tr("proxy_mode") + QStringLiteral(" - ") +
                                    (s.ruleMode ? tr("smart_mode") : tr("all_proxy_mode")),
                                std::move(modes), tr("change_mode_tooltip")));
    items.push_back(TrayItem::separator());

    TrayMenuItems groupMenus;
    for (int n = 0; n < int(s.groups.size()); ++n) {
        const auto& [groupKey, nodes] = s.groups[size_t(n)];
        TrayMenuItems nodeItems;
        for (int m = 0; m < nodes.size(); ++m) {
            const QString nodeName = nodes.at(m);
            TrayItem node =
                checkItem(std::nullopt, nodeName, n == s.selectedGroupIndex && m == s.selectedNodeIndex);
            // Everything is captured by value: the structured binding groupKey cannot be captured
            // directly, hence the init-capture.
            node.onClick = [actions, currentGroups, groupKey = groupKey, nodeName](TrayItem& item) {
                // The groups may have changed since this menu was built: the node is the one whose
                // name the user clicked, wherever it stands now.
                const NodeGroupMap groups = currentGroups ? currentGroups() : NodeGroupMap{};
                // The group is found by key and the node by name: if the clicked node's group has
                // moved from index 2 to 0, serverSelected gets (0, its current index).
                for (int g = 0; g < int(groups.size()); ++g) {
                    if (groups[size_t(g)].first != groupKey) continue;
                    const int index = groups[size_t(g)].second.indexOf(nodeName);
                    // A missing node ends the search in the first group with that key; then, as
                    // for a missing group, the click is only logged and the menu rebuilt.
                    if (index < 0) break;
                    item.checked = true;
                    if (actions.serverSelected) actions.serverSelected(g, index);
                    return;
                }
                logInfo(lcShell()) << "托盘节点已不存在:" << groupKey;
                if (TrayMenu* tray = trayMenu()) tray->refreshTrayMenu();
            };
            nodeItems.push_back(std::move(node));
        }
        // The group key itself serves as the translation key of its label.
        QString label = translate(groupKey);
        if (n == s.selectedGroupIndex) label += QStringLiteral("-") + tr("current_select");
        groupMenus.push_back(submenuItem(label, std::move(nodeItems)));
    }
    items.push_back(
        submenuItem(tr("select_server") + QStringLiteral(": ") + selectedNodeName(s), std::move(groupMenus)));

    items.push_back(normalItem(QStringLiteral("agon"), tr("get_optimized_node"), tr("get_optimized_node")));
    // The connected state picks the disconnect item, otherwise the system-proxy item, each under a
    // status line.
    if (s.connected) {
        items.push_back(statusLine(tr("connected_now")));
        items.push_back(
            normalItem(QStringLiteral("ausr"), tr("click_to_disconnect"), tr("click_to_disconnect_tip")));
        items.push_back(TrayItem::separator());
    } else {
        items.push_back(statusLine(tr("not_connected")));
        items.push_back(normalItem(QStringLiteral("assr"), tr("click_to_set_system_proxy"),
                                   tr("click_to_set_system_proxy_tip")));
    }
    // The port lines and the TUN item appear only once the core's general config is known.
    if (s.config) {
        items.push_back(TrayItem::separator());
        items.push_back(statusLine(tr("http_port") + QLatin1Char(' ') + portText(s.config->port)));
        items.push_back(statusLine(tr("socks5_port") + QLatin1Char(' ') + portText(s.config->socksPort)));
        items.push_back(TrayItem::separator());
        items.push_back(checkItem(QStringLiteral("atm"), tr("proxy_mode_tun"), s.tunMode));
    }
    return items;
}

TrayMenu::TrayMenu(TrayIcon& icon, QWindow* window, QObject* parent)
    : QObject(parent)
    , icon_(icon)
    , window_(window) {
    // Single-shot at zero interval: several changes in one event-loop turn produce one rebuild.
    rebuild_.setSingleShot(true);
    rebuild_.setInterval(0);
    connect(&rebuild_, &QTimer::timeout, this, [this] { refreshTrayMenu(); });
    // A right click pops the menu up; any other activation shows and focuses the window.
    connect(&icon_, &TrayIcon::activated, this, [this](bool rightClick) {
        if (rightClick)
            popUpTrayMenu();
        else
            showAndFocusWindow();
    });
}

TrayMenu::~TrayMenu() = default;

QString TrayMenu::languageCode() const {
    if (language_) return language_();
    // Without a language source, the system's first UI language is used; an empty list gives
    // "und", so the menu texts are English.
    return normalizedLanguageCode(QLocale::system().uiLanguages().value(0));
}

QString TrayMenu::iconPathFor(bool captureOn) {
    return QDir(assetsDir())
        .filePath(QString::fromLatin1(captureOn ? kTrayIconCaptureOn : kTrayIconCaptureOff));
}

QCoro::Task<bool> TrayMenu::isLaunchAtLoginEnabled() {
    try {
        co_return co_await StartAtLogin::get().isEnabled();
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "读取开机启动失败:" << e.what();
        // A failed read counts as disabled, so the menu is still built, with the box unchecked.
        co_return false;
    }
}

QCoro::Task<> TrayMenu::buildTrayMenu(std::optional<TrayMenuItems> extra) {
    QPointer<TrayMenu> self(this);
    const quint64 serial = ++buildSerial_;
    const bool chinese = languageCode() == QLatin1String("zh");
    const bool captureOn = prefBool(pref::system_proxy).value_or(false);
    // The icon is set before the await, so it follows the capture flag even when this build is
    // then dropped.
    icon_.setIcon(iconPathFor(captureOn));
    const bool launchAtLogin = co_await isLaunchAtLoginEnabled();
    // A build that a newer one overtook while it waited would put an older state back.
    if (!self || serial != buildSerial_) co_return;
    // The proxy part goes first, the fixed items after it.
    TrayMenuItems items = extra ? std::move(*extra) : TrayMenuItems{};
    for (TrayItem& item : baseTrayMenu(chinese, launchAtLogin))
        items.push_back(std::move(item));
    icon_.setContextMenu(std::move(items));
    ++builds_;
    emit built();
}

void TrayMenu::refreshTrayMenu() {
    // From here on, change signals schedule rebuilds; a pending scheduled rebuild is cancelled
    // since this one covers it.
    live_ = true;
    rebuild_.stop();
    QPointer<ServerController> servers = servers_;
    // The QPointer lets a node click that comes after the server controller is gone find no
    // groups.
    const auto currentGroups = [servers] { return servers ? servers->groups() : NodeGroupMap{}; };
    TrayMenuItems part =
        trayProxyPart(TrayProxyState::from(app_, servers_, core_), currentGroups, proxyActions());
    spawn(buildTrayMenu(std::move(part)), QStringLiteral("buildTrayMenu"));
}

void TrayMenu::scheduleRebuild() {
    // Before the first refreshTrayMenu, changes are ignored and the base menu stays as it is.
    if (live_) rebuild_.start();
}

void TrayMenu::watch(AppController* app, ServerController* servers, CoreService* core) {
    // Earlier connections are dropped, so calling watch again does not double every rebuild.
    for (const auto& c : watched_)
        disconnect(c);
    watched_.clear();
    app_ = app;
    servers_ = servers;
    core_ = core;
    const auto later = [this] { scheduleRebuild(); };
    if (app_) {
        for (auto signal :
             {&AppController::ruleModeChanged, &AppController::tunModeChanged,
              &AppController::selectedGroupIndexChanged, &AppController::selectedNodeIndexChanged,
              &AppController::connectedChanged, &AppController::newVersionAvailableChanged})
            watched_ << connect(app_, signal, this, later);
    }
    if (servers_) watched_ << connect(servers_, &ServerController::groupsChanged, this, later);
    if (core_) {
        watched_ << connect(core_, &CoreService::generalConfigChanged, this, later);
        // The connection and the mode switches tell it through the core service.
        watched_ << connect(core_, &CoreService::trayStateChanged, this, [this] { refreshTrayMenu(); });
        // The icon shows the capture flag also while the menu has no proxy part yet.
        watched_ << connect(core_, &CoreService::captureOnChanged, this, [this] {
            // Before the menu is live only the icon follows the flag; afterwards the rebuild sets
            // it.
            if (live_) {
                scheduleRebuild();
            } else {
                icon_.setIcon(iconPathFor(prefBool(pref::system_proxy).value_or(false)));
            }
        });
    }
}

void TrayMenu::onTrayBasicItemClicked(TrayItem& item) {
    if (!item.key) return;
    // A nonzero click id lets one click delivered twice act once; a zero id skips this check.
    if (const quint64 click = icon_.currentClick()) {
        if (click == handledClick_) return;
        handledClick_ = click;
    }
    const QString& key = *item.key;
    if (key == QLatin1String("launchatlogin")) {
        // item.checked holds the state before the click; the box flips at once while the change
        // runs without being awaited.
        if (!item.checked) {
            spawn(StartAtLogin::get().enable(), QStringLiteral("enableLaunchAtLogin"));
            item.checked = true;
        } else {
            spawn(StartAtLogin::get().disable(), QStringLiteral("disableLaunchAtLogin"));
            item.checked = false;
        }
    } else if (key == QLatin1String("exit")) {
        if (quit_) quit_();
    } else if (key == QLatin1String("show")) {
        if (window_) {
            window_->requestActivate();
            window_->show();
        }
    } else if (key == QLatin1String("hide")) {
        if (window_) window_->hide();
    }
}

void TrayMenu::showAndFocusWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void TrayMenu::popUpTrayMenu() {
    icon_.popUpContextMenu();
}

// Closing the window only hides it, leaving the app in the tray.
void TrayMenu::onWindowClose() {
    if (window_) window_->hide();
}

TrayMenu* trayMenu() {
    return registry().find<TrayMenu>();
}

void startTrayMenu(QWindow* window, AppLifecycle* lifecycle, TrayProxyActions actions, AppController* app,
                   ServerController* servers, CoreService* core) {
    TrayMenu* tray = trayMenu();
    // A second call reuses the registry's menu and rewires it instead of making another.
    if (!tray) tray = registry().put(new TrayMenu(TrayIcon::get(), window));
    tray->setWindow(window);
    tray->setProxyActions(std::move(actions));
    QPointer<AppLifecycle> quit(lifecycle);
    // The QPointer makes the quit item do nothing once the lifecycle object is gone.
    tray->setQuitAction([quit] {
        if (quit) quit->quitApp();
    });
    tray->watch(app, servers, core);
    // Built with no proxy part: only the fixed items show until the first refreshTrayMenu.
    spawn(tray->buildTrayMenu(), QStringLiteral("buildTrayMenu"));
}

} // namespace kivo
