#pragma once

#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyWatcher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>

namespace kivo {

class NodeService;
class NodeOptimizer;

// What the connection asks of the node work: the node load of the nodes tab (forced by the connect
// checks when no groups are known), the test of the selected node that switches in the fastest of
// its group when it fails (true when the selection can be connected), and whether an optimization
// runs. The client's is NodeServiceWork, over the node service and the optimizer.
class ConnectionNodes {
public:
    virtual ~ConnectionNodes() = default;
    virtual QCoro::Task<> loadNodes(bool force) = 0;
    virtual QCoro::Task<bool> checkNodeMaintenance() = 0;
    virtual bool nodeOptimizationRunning() const = 0;
};

// The node service and the optimizer the start-up made; one that has gone answers as if idle.
class NodeServiceWork final : public ConnectionNodes {
public:
    NodeServiceWork(NodeService& nodes, NodeOptimizer& optimizer);
    QCoro::Task<> loadNodes(bool force) override;
    QCoro::Task<bool> checkNodeMaintenance() override;
    bool nodeOptimizationRunning() const override;

private:
    QPointer<NodeService> nodes_;
    QPointer<NodeOptimizer> optimizer_;
};

// What the connection asks of the pages above it; the composition root implements it.
class ConnectionPages {
public:
    virtual ~ConnectionPages() = default;
    // The tab frame's switchTab (0 home, 1 nodes, 2 plans, 3 profile).
    virtual QCoro::Task<> switchTab(int tab) = 0;
    // The quick home refresh, started after a switch that ends disconnected.
    virtual QCoro::Task<> refreshHome(bool force) = 0;
    // The nodes page rebuilds after a selection; `agon` opens a group panel and shows the window.
    virtual void notifyNodesPage() = 0;
    virtual void openNodesPanel(int panel) = 0;
    virtual void showAndFocusWindow() = 0;
};

// For a connection without pages above it (a host of one page, a start-up without the root): every
// ask does nothing. One for the process; it holds nothing.
ConnectionPages& noConnectionPages();

// The dialogs the connection opens; the home page shows them.
enum class ConnectionDialog { TunWarning, NoData, TunConnectFailed, Invite };
// "tunWarning", "noData", "tunConnectFailed" or "invite": the names the home page knows them by.
QString connectionDialogName(ConnectionDialog dialog);

// The connection state machine: the connect checks, the switch that connects or disconnects in
// either capture mode, the mode switches, the node selection and the tray's proxy items. One for the
// process; its state is the app-wide flags and AppController's. Every flow checks after each await
// that its stretch still runs: the sign-out's reset ends it, and so does the connection's end.
class Connection : public QObject {
    Q_OBJECT
public:
    struct Targets {
        QPointer<HomeFlags> flags;
        QPointer<AppController> app;
        QPointer<CoreService> core;
        QPointer<ServerController> servers;
        QPointer<UserController> user;
        QPointer<SubscribeController> subscribe;
    };

    static constexpr std::chrono::milliseconds kTunChangeLimit{180'000};
    static constexpr int kTunChecks = 10;

    // The client's: the node service and the optimizer themselves.
    Connection(Targets targets, NodeService& nodes, NodeOptimizer& optimizer, ConnectionPages& pages,
               QObject* parent = nullptr);
    // Over node work of the caller's (the connection's tests record what it asks).
    Connection(Targets targets, ConnectionNodes& nodes, ConnectionPages& pages, QObject* parent = nullptr);
    ~Connection() override;

    ConnectionPages& pages() { return pages_; }
    SystemProxyWatcher& watcher() { return *watcher_; }

    // The sign-out: the flows under way end (a connect takes back the capture it set), their timers
    // with them, and the system-proxy watcher stops.
    void reset();

    // The connect card's press: the checks in order, then the switch (or the TUN warning).
    QCoro::Task<> onConnectPressed();
    // Connects when disconnected, else disconnects; true when the switch succeeded. It refuses no
    // second call itself: its callers look at isSwitching first.
    QCoro::Task<bool> toggleConnection(bool delayStart = false);
    // For the callers that only ever disconnect (plan and traffic checks, a banned account, the
    // watcher, the node load): starts the disconnect unless a switch runs or the client is not
    // connected. True when one was started.
    bool startDisconnect(const QString& why);

    QCoro::Task<> switchProxyMode(bool rule);
    QCoro::Task<> switchTunMode(bool tun);
    QCoro::Task<> selectNode(int groupIndex, int nodeIndex);

    // The tray's proxy items `assr`, `ausr`, `agon` and `atm`; other keys do nothing.
    QCoro::Task<> onTrayProxyItemClicked(QString key);
    void onTrayServerSelected(int groupIndex, int nodeIndex);
    QCoro::Task<> onTrayGlobalModeSelected();
    QCoro::Task<> onTrayRuleModeSelected();

    // Asks the home page for the TUN warning; its buttons end in onTunWarningContinue.
    void showTunWarningDialog();
    // The TUN warning's buttons: the connect, started; refused while a switch or a node test runs,
    // and nothing once another switch has connected.
    void onTunWarningContinue();
    void showTunConnectFailedDialog();

    // Traffic left: the user's transfer_enable minus the subscription's d and u (absent records
    // count 0).
    static qint64 trafficLeft(const UserController* user, const SubscribeController* subscribe);

signals:
    void dialogRequested(kivo::ConnectionDialog dialog);

private:
    QCoro::Task<bool> switchOnce(bool delayStart, const SessionGuard& session, bool& flipped,
                                 bool& captureSet);
    QCoro::Task<bool> disconnectTun();
    QCoro::Task<bool> disconnectSystemProxy();
    QCoro::Task<bool> finishDisconnect();
    QCoro::Task<bool> connectTun(const SessionGuard& session, bool& flipped, bool& captureSet);
    QCoro::Task<bool> connectSystemProxy(const SessionGuard& session, bool& captureSet);
    QCoro::Task<bool> switchTunOn();
    QCoro::Task<bool> tunComesUp();
    QCoro::Task<> switchTab(int tab);
    QCoro::Task<> switchMode(bool wanted, bool tun);
    bool ready() const;
    // No switch and no node test runs; otherwise the refusal is shown.
    bool mayStartSwitch() const;

    Targets t_;
    std::unique_ptr<NodeServiceWork> ownNodes_; // the client's, when made over the node service
    ConnectionNodes& nodes_;
    ConnectionPages& pages_;
    SystemProxyWatcher* watcher_;
    QObject* stretch_; // the flows' life until the next reset
};

} // namespace kivo
