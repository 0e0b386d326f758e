#pragma once

#include "data/HomeFlags.h"
#include "data/RecordControllers.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

class AppController;
class CoreService;

// The loads the node load runs: by default the controllers' cached loaders and the core service's
// profile update; tests put their own in.
struct NodeLoads {
    // Started, not awaited.
    std::function<void()> loadCustomTranslations;
    std::function<QCoro::Task<>(bool force)> loadSubscription;
    std::function<QCoro::Task<>(bool force)> loadServerList;
    // The profile update (name, URL); true when a profile was applied.
    std::function<QCoro::Task<bool>(QString name, QString url)> updateProfile;
};

// The node groups of the subscription profile and the latency of every node: the node load, the
// grouping, the latency tests, the fastest node of a group and the maintenance check of the
// selected node. Its state lives in ServerController and AppController; everything runs on the UI
// event loop, and every flow checks its controllers after each await.
class NodeService : public QObject {
    Q_OBJECT
public:
    struct Targets {
        QPointer<AppController> app;
        QPointer<ServerController> servers;
        QPointer<SubscribeController> subscribe;
        QPointer<CoreService> core;
        // The app-wide flags: isPlanActive, isSwitching, and the disconnect request (none: a test's
        // service without them).
        QPointer<HomeFlags> home;
    };

    static constexpr qint64 kNodesRefreshGateSecs = 43200;
    static constexpr int kFastestBatch = 10;
    static constexpr std::chrono::milliseconds kFastestBatchWindow{2000};
    static constexpr int kLatencyTestBatch = 30;
    static constexpr int kSlowNodeMs = 1000;

    explicit NodeService(Targets targets, QObject* parent = nullptr);

    NodeLoads& loads() { return loads_; }

    // The node load of the nodes tab: the subscription, then (forced, or unforced once 12 hours
    // passed) the server list, the profile, the groups and the stored selection. Never throws.
    QCoro::Task<> loadNodes(bool force = false);
    // Groups the current profile, restores the selection by name, moves slow nodes last. An empty
    // map (and an error line) when the profile cannot be grouped.
    QCoro::Task<NodeGroupMap> loadNodeGroups();
    // Files every server of the list under its name (none are removed) and stores the map.
    QHash<QString, ServerInfo> saveServerEntityMap();

    // The position of the first node of the group to answer within 1 to 999 ms, in batches of 10
    // with 2 s each; none when no node answered. The position is the winner's at the time of the
    // answer, found by name.
    QCoro::Task<std::optional<int>> findFastestInGroup(QString group, std::optional<QString> nameFilter = {});
    // Tests the selected node; when it fails, switches in the fastest node of its group (a
    // streaming node only by a streaming node). True when the selection can be connected.
    QCoro::Task<bool> checkNodeMaintenance();
    // Nodes above 1000 ms go to the end of their group in their order; the selection follows its name.
    void moveSlowNodesLast();

    // The latency tests: every group in turn, or one group by index. Both end with the flags reset
    // and both maps stored, also after an error or a stop.
    QCoro::Task<> pingAllGroups();
    QCoro::Task<> pingGroupNodes(int groupIndex);
    QCoro::Task<> pingGroupInBatches(QString group);
    void updateGroupAverage(const QString& group);
    // Reads the stored latency maps; a stored null stays a missing latency.
    QCoro::Task<> loadPingMaps();

    // The two latency maps in their stored forms.
    Json nodePingJson() const;
    Json groupPingJson() const;

signals:
    // What the nodes page shows: its loading and sorted flags, and one optimization flag per group
    // (all false) after a regrouping.
    void nodesLoadingChanged(bool loading);
    void nodesSortedChanged(bool sorted);
    void optimizingGroupsReset(int groupCount);
    // The views that read the nodes page controller and the home controller rebuild.
    void nodesViewStale();
    void homeViewStale();

private:
    QCoro::Task<bool> refreshNodes(bool requireGroups);
    // The latency test over these groups in turn; both maps stored and the flags reset at its end,
    // after an error too.
    QCoro::Task<> runLatencyTest(QStringList groups, bool rebuildHomeAfterEach);
    void restoreSelectionByName();
    QCoro::Task<> storePingMaps(bool withGroups);
    void finishLatencyTest();
    void rebuildViews();
    HomeFlags* homeFlags() const;
    static QCoro::Task<> probeNode(QPointer<NodeService> self, QString name, QString host, int port,
                                   QString group);
    void recordPingResult(const QString& name, int ms, const QString& group);
    void recordPingFailure(const QString& name);

    Targets t_;
    NodeLoads loads_;
};

} // namespace kivo
