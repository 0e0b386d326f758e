/*
 * Loads the subscription's node groups, measures node latencies over TCP and keeps the selected
 * group and node in range. All of it runs on the UI event loop, with the controllers held by
 * QPointer and checked after each await. loadNodes drives the load: the subscription, then
 * refreshNodes (server list, profile update, entity map, and loadNodeGroups, which parses on a
 * worker), and it ends with the view-stale signals. Latency tests go from runLatencyTest to
 * pingGroupInBatches, probeNode and recordPingResult, collecting per-group sums and counts that
 * updateGroupAverage turns into averages. findFastestInGroup races nodes batch by batch through a
 * shared FastestRace, and checkNodeMaintenance uses it when the selected node fails.
 */
#include "engine/NodeService.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "base/Worker.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "engine/CoreService.h"
#include "engine/LatencyProbe.h"
#include "engine/NodeGroups.h"
#include "engine/Profile.h"

#include <QCoroSignal>
#include <algorithm>
#include <memory>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// Nodes whose name contains this mark are the streaming nodes; checkNodeMaintenance replaces such
// a node only with another node that carries it.
const QString kStreamingMark = QStringLiteral("流媒体");

// A bounds-checked lookup: null for an index outside the groups (index 3 of 3 groups, or -1), so
// callers treat an out-of-range selection as no group.
const QStringList* groupAt(const NodeGroupMap& groups, int index) {
    if (index < 0 || index >= int(groups.size())) return nullptr;
    return &groups[std::size_t(index)].second;
}

// A linear search by key; null when no group has that key. The pointer points into the map passed
// in.
const QStringList* groupNamed(const NodeGroupMap& groups, const QString& group) {
    for (const auto& [k, nodes] : groups)
        if (k == group) return &nodes;
    return nullptr;
}

// The answer of one findFastestInGroup: which batch may still answer, and who won.
class FastestRace : public QObject {
    Q_OBJECT
public:
    // Set by the first kept answer; from then on the other probes and the batch loop stop.
    bool done = false;
    // The batch now waited on; findFastestInGroup sets it before spawning that batch's probes and
    // sets -1 when it stops waiting, so answers from older batches are ignored.
    int batch = 0;
    // The winner's name, not its position: the position is looked up again after the race, in the
    // group as it is then.
    QString winner;
signals:
    // Wakes the await in findFastestInGroup before its batch window runs out.
    void won();
};

// One probe of the race. The race is shared so that it outlives findFastestInGroup when probes are
// still pending, and the controller is a QPointer because it may go away during the ping.
QCoro::Task<> raceNode(std::shared_ptr<FastestRace> race, int batch, QPointer<ServerController> servers,
                       QString name, QString host, int port) {
    const int ms = co_await tcpPing(host, port);
    // A late answer, an answer after the winner's, and a connect faster than 2 ms are dropped.
    if (race->done || race->batch != batch) co_return;
    if (ms == 0 || ms >= NodeService::kSlowNodeMs) co_return;
    logDebug(QStringLiteral("tcpPingSingleServerGroupGetFastest pingResult: %1").arg(ms), lcEngine());
    // done is set before the signal, so probes that resume after this one drop out at the first
    // check.
    race->done = true;
    race->winner = name;
    // Only the winner's latency is written here; the rest of the batch keeps its old values.
    if (servers) servers->setNodePing(name, ms);
    emit race->won();
}

} // namespace

// The default loads capture this and read the targets when called. A missing subscription or
// server controller is thrown and caught by loadNodes; a missing core only reports that no profile
// was applied.
NodeService::NodeService(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets)) {
    // The cached loaders of the controllers, and the profile update of the core service.
    loads_.loadCustomTranslations = [this] {
        // Spawned and not awaited, so the node load does not wait for the translations.
        if (t_.app) spawn(t_.app->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
    };
    loads_.loadSubscription = [this](bool force) -> QCoro::Task<> {
        QPointer<SubscribeController> subscribe = t_.subscribe;
        // This throw reaches the catch in loadNodes, which logs it and still clears the loading
        // flag.
        if (!subscribe) throw std::runtime_error("no subscription controller");
        co_await subscribe->loadSubscription(force);
    };
    loads_.loadServerList = [this](bool force) -> QCoro::Task<> {
        QPointer<ServerController> servers = t_.servers;
        if (!servers) throw std::runtime_error("no server controller");
        co_await servers->loadServerList(force);
    };
    // Without a core service the result is false (no profile applied), not an error.
    loads_.updateProfile = [this](QString name, QString url) -> QCoro::Task<bool> {
        QPointer<CoreService> core = t_.core;
        if (!core) co_return false;
        co_return co_await updateProfile(*core, std::move(name), std::move(url));
    };
}

// ---- node load ----

QCoro::Task<> NodeService::loadNodes(bool force) {
    // self detects this service being destroyed during any await; members are touched only after
    // it is checked.
    QPointer<NodeService> self(this);
    // Paired with the false emitted at the end. Every exception is caught below, so only a
    // destroyed service skips it.
    emit nodesLoadingChanged(true);
    try {
        if (loads_.loadCustomTranslations) loads_.loadCustomTranslations();
        // The subscription is always reloaded forced, whatever force is, so the plan check below
        // reads the current state.
        co_await loads_.loadSubscription(true);
        if (!self || !t_.subscribe || !t_.app) throw std::runtime_error("the controllers went away");
        const bool planValid = t_.subscribe->isSubscriptionValid();
        HomeFlags* home = homeFlags();
        if (home) home->setIsPlanActive(planValid);
        // Only a connected client with no switch running is disconnected: a second disconnect
        // while one runs would flip the state back.
        if (!planValid && t_.app->connected() && !(home && home->isSwitching())) {
            // The same key serves as the disconnect reason and, translated, as the shown error.
            if (home) home->startDisconnect(QStringLiteral("plan_expired_renew"));
            showError(translate(QStringLiteral("plan_expired_renew")));
        }
        // A forced load skips the 12-hour gate and asks refreshNodes to stamp the time even when
        // no groups came out.
        if (force) {
            co_await refreshNodes(true);
        } else {
            // A missing stamp reads as 0, so the first unforced load always refreshes.
            const qint64 stamp = prefInt(pref::NODES_REFRESH_TIME).value_or(0);
            bool stampIt = true;
            // Whole seconds since the stamp against 43200: a stamp 43,199.9 s old truncates to
            // 43,199 and is still inside the window.
            if ((Clock::nowMs() - stamp) / 1000 >= kNodesRefreshGateSecs)
                stampIt = co_await refreshNodes(false);
            // A call inside the 12 hours only moves the window on.
            if (self && stampIt) co_await setPreference(pref::NODES_REFRESH_TIME, Clock::nowMs());
        }
    } catch (const std::exception& e) {
        // A failure at any step ends the load here; the loading flag and the views are still reset
        // below.
        logError(QStringLiteral("节点加载失败: %1").arg(QString::fromUtf8(e.what())), lcEngine());
    } catch (...) {
        logError(QStringLiteral("节点加载失败"), lcEngine());
    }
    // A destroyed service emits nothing more.
    if (!self) co_return;
    emit nodesLoadingChanged(false);
    rebuildViews();
}

// The refresh of the node load. Unforced, a refresh that leaves no groups ends there and the load
// writes no stamp (false).
QCoro::Task<bool> NodeService::refreshNodes(bool requireGroups) {
    QPointer<NodeService> self(this);
    // The server list is reloaded forced before the profile, so saveServerEntityMap files the
    // current servers.
    co_await loads_.loadServerList(true);
    if (!self || !t_.subscribe) throw std::runtime_error("the controllers went away");
    // Only a subscription with a URL updates the profile, with the flag appended to the URL;
    // otherwise the grouping reads whatever profile is at the core's path.
    if (const auto& sub = t_.subscribe->subscription(); sub && !sub->subscribe_url.isEmpty()) {
        co_await loads_.updateProfile(QString::fromLatin1(kProfileName),
                                      sub->subscribe_url + QString::fromLatin1(kSubscribeFlag));
        if (!self) throw std::runtime_error("the node service went away");
    }
    // The entity map is filled before grouping; latency tests and races look up each node's host
    // and port by name in it.
    saveServerEntityMap();
    NodeGroupMap groups = co_await loadNodeGroups();
    if (!self || !t_.app || !t_.servers) throw std::runtime_error("the controllers went away");
    // loadNodeGroups has already set these groups and returns a copy of them; after a failure it
    // returns an empty map, which clears the groups here.
    t_.servers->setGroups(std::move(groups));

    // The stored indexes win over the selection by name that the grouping made.
    t_.app->setSelectedGroupIndex(int(prefInt(pref::SELECT_SERVER_GROUP_INDEX).value_or(0)));
    t_.app->setSelectedNodeIndex(int(prefInt(pref::SELECT_SERVER_INDEX).value_or(0)));
    t_.app->setRuleMode(prefBool(pref::SELECT_SERVER_MODE).value_or(false));
    const NodeGroupMap& now = t_.servers->groups();
    const int groupIndex = t_.app->selectedGroupIndex();
    // A stored index out of range falls back to 0, also when there are no groups.
    if (groupIndex < 0 || groupIndex >= int(now.size())) t_.app->setSelectedGroupIndex(0);
    // With no groups, an unforced refresh returns false without a stamp; a forced one goes on and
    // stamps.
    if (now.empty()) {
        if (!requireGroups) co_return false;
    } else {
        // The group index is in range here, because the line above reset it for a non-empty map.
        const QStringList& nodes = now[std::size_t(t_.app->selectedGroupIndex())].second;
        const int nodeIndex = t_.app->selectedNodeIndex();
        if (nodeIndex < 0 || nodeIndex >= nodes.size()) t_.app->setSelectedNodeIndex(0);
    }
    co_await setPreference(pref::NODES_REFRESH_TIME, Clock::nowMs());
    co_return true;
}

QCoro::Task<NodeGroupMap> NodeService::loadNodeGroups() {
    QPointer<NodeService> self(this);
    try {
        if (!t_.core) throw std::runtime_error("no core service");
        // The path is copied into the lambda so the worker reads no member of the service.
        const QString path = t_.core->profilePath();
        // A large profile takes a while to read; the UI thread stays free. The reason of a failure
        // comes back as text (an exception would reach here without it).
        auto [groups, error] = co_await startOnWorker([path]() -> std::pair<NodeGroupMap, QString> {
            try {
                return {parseProxyGroups(path), QString()};
            } catch (const std::exception& e) {
                return {NodeGroupMap{}, QString::fromUtf8(e.what())};
            }
        });
        // A parse error comes back through the pair, is rethrown here on the UI thread, and is
        // logged below.
        if (!error.isEmpty()) throw NodeGroupError(error.toStdString());
        if (!self || !t_.app || !t_.servers) throw std::runtime_error("the controllers went away");
        // Emitted with the new group count before the groups are set, so the page resets one
        // optimization flag per new group.
        emit optimizingGroupsReset(int(groups.size()));

        // The stored group index first, then the stored node name looked up within that group.
        t_.app->setSelectedGroupIndex(int(prefInt(pref::SELECT_SERVER_GROUP_INDEX).value_or(0)));
        if (const auto name = prefString(pref::SELECT_SERVER_NAME)) {
            const QStringList* nodes = groupAt(groups, t_.app->selectedGroupIndex());
            const int position = nodes ? int(nodes->indexOf(*name)) : -1;
            // indexOf gives -1 for a name or group that is missing, and qMax turns that into 0.
            t_.app->setSelectedNodeIndex(qMax(0, position));
        }
        const int groupIndex = t_.app->selectedGroupIndex();
        if (groupIndex < 0 || groupIndex >= int(groups.size())) t_.app->setSelectedGroupIndex(0);
        if (const QStringList* nodes = groupAt(groups, t_.app->selectedGroupIndex())) {
            const int nodeIndex = t_.app->selectedNodeIndex();
            if (nodeIndex < 0 || nodeIndex >= nodes->size()) t_.app->setSelectedNodeIndex(0);
        }

        // From here the controller holds the groups; moveSlowNodesLast reads them back and
        // reorders them.
        t_.servers->setGroups(std::move(groups));
        moveSlowNodesLast();
        emit nodesSortedChanged(false);
        t_.servers->setGroupsCopy({});
        // A copy of the groups as sorted, not the parsed order.
        co_return t_.servers->groups();
    } catch (const std::exception& e) {
        logError(QStringLiteral("节点分组失败: %1").arg(QString::fromUtf8(e.what())), lcEngine());
    }
    // Any failure, including a missing core or controllers that went away, gives an empty map.
    co_return NodeGroupMap{};
}

QHash<QString, ServerInfo> NodeService::saveServerEntityMap() {
    if (!t_.servers) return {};
    QHash<QString, ServerInfo> nodes = t_.servers->nodes();
    // insert replaces an entry with the same name, so the list's servers win; names missing from
    // the list keep their old records.
    for (const ServerInfo& server : t_.servers->servers())
        nodes.insert(server.name, server);
    t_.servers->setNodes(nodes);
    // The names are sorted, so the stored object is built in name order.
    QStringList names = nodes.keys();
    names.sort();
    Json map = Json::object();
    for (const QString& name : names)
        map[name.toStdString()] = nodes.value(name).toMap();
    // The store is spawned and not awaited; the caller gets the map at once.
    spawn(setJsonPreference(pref::SERVER_NAME_ENTITY_MAP, std::move(map)),
          QStringLiteral("SERVER_NAME_ENTITY_MAP"));
    return nodes;
}

// ---- the fastest node and the maintenance check ----

QCoro::Task<std::optional<int>> NodeService::findFastestInGroup(QString group,
                                                                std::optional<QString> nameFilter) {
    logDebug(QStringLiteral("findFastestInGroup: %1").arg(group), lcEngine());
    QPointer<NodeService> self(this);
    if (!t_.servers) co_return std::nullopt;
    const QStringList* found = groupNamed(t_.servers->groups(), group);
    if (!found || found->isEmpty()) co_return std::nullopt;
    // The node list is copied, because the group map may be replaced during the awaits below.
    const QStringList nodes = *found;
    // The filter matches as a case-insensitive substring of the node name.
    const QString filter = nameFilter ? nameFilter->toLower() : QString();

    auto race = std::make_shared<FastestRace>();
    // Ceiling division: 25 nodes give 3 batches of 10, 10 and 5.
    const int batches = int((nodes.size() + kFastestBatch - 1) / kFastestBatch);
    for (int i = 0; i < batches && !race->done; ++i) {
        logDebug(QStringLiteral("tcpPingSingleServerGroupGetFastest group: %1").arg(i), lcEngine());
        // Set before spawning, so the probes of this batch match it.
        race->batch = i;
        const int end = std::min<int>(kFastestBatch * i + kFastestBatch, int(nodes.size()));
        int started = 0;
        for (int p = kFastestBatch * i; p < end && !race->done; ++p) {
            const QString& name = nodes[p];
            if (!t_.servers) break;
            // Nodes without a host record are skipped and do not count as started.
            const auto record = t_.servers->nodes().constFind(name);
            if (record == t_.servers->nodes().constEnd()) continue;
            if (nameFilter && !name.toLower().contains(filter)) continue;
            // Spawned, not awaited; the batch then waits for the first win or for the window
            // scaled by Clock::scaled.
            spawn(raceNode(race, i, t_.servers, name, record->host, int(record->port)),
                  QStringLiteral("findFastestInGroup"));
            ++started;
        }
        // A batch in which no node was tested (all filtered out or without a record) has nothing
        // to wait for.
        if (!race->done && started > 0)
            co_await qCoro(race.get(), &FastestRace::won,
                           std::chrono::milliseconds(Clock::scaled(kFastestBatchWindow)));
        // A service destroyed during the wait returns at once, without a position.
        if (!self) co_return std::nullopt;
    }
    // Whatever is still on its way belongs to no batch now.
    race->batch = -1;
    // No win in any batch, or the controller gone: none.
    if (!race->done || !t_.servers) co_return std::nullopt;
    // The winner is looked up by name in the group as it is now; sorting during the race may have
    // moved it, and a group regrouped away gives none.
    const QStringList* current = groupNamed(t_.servers->groups(), group);
    const int position = current ? int(current->indexOf(race->winner)) : -1;
    if (position < 0) co_return std::nullopt;
    co_return position;
}

QCoro::Task<bool> NodeService::checkNodeMaintenance() {
    logDebug(QStringLiteral("checkNodeMaintenance"), lcEngine());
    QPointer<NodeService> self(this);
    try {
        if (!t_.app || !t_.servers) co_return false;
        const NodeGroupMap& groups = t_.servers->groups();
        const int groupIndex = t_.app->selectedGroupIndex();
        const QStringList* nodes = groupAt(groups, groupIndex);
        const int nodeIndex = t_.app->selectedNodeIndex();
        // A selection outside the groups counts as not connectable.
        if (!nodes || nodeIndex < 0 || nodeIndex >= nodes->size()) co_return false;
        // The group key and node name are copied, because the awaits below can change the groups.
        const QString group = groups[std::size_t(groupIndex)].first;
        const QString name = (*nodes)[nodeIndex];

        QString host;
        int port = 0;
        // An optimized node (its name contains the translated optimized_node text) connects to the
        // address stored under its group key, on port 443.
        if (name.contains(translate(QStringLiteral("optimized_node")))) {
            const Json ips = co_await getJsonMapPreference(pref::OPTIMIZE_IPS);
            const std::string code = group.toStdString();
            // No stored address, or an entry that is not a string: false.
            if (!ips.contains(code) || !ips[code].is_string()) co_return false;
            host = QString::fromStdString(ips[code].get<std::string>());
            port = 443;
        } else {
            const auto record = t_.servers->nodes().constFind(name);
            if (record == t_.servers->nodes().constEnd()) co_return false;
            host = record->host;
            port = int(record->port);
        }

        const int ms = co_await tcpPing(host, port);
        if (!self || !t_.app || !t_.servers) co_return false;
        // The result is recorded whatever it is; a value above 1000 moves the node last in the
        // sort below.
        t_.servers->setNodePing(name, ms);
        // 1 to 1000 ms counts as reachable and only the node latency map is stored; 0 or anything
        // above 1000 starts the switch.
        if (ms >= 1 && ms <= kSlowNodeMs) {
            co_await storePingMaps(false);
            if (self) rebuildViews();
            co_return true;
        }

        // Sorted before the search; restoreSelectionByName keeps the selection on the failing node
        // by name.
        moveSlowNodesLast();
        showSuccess(translate(QStringLiteral("switch_node_auto_reason_maintaince_start_notice")));
        // A streaming node is replaced only by a node whose name also contains the mark.
        const auto filter =
            name.contains(kStreamingMark) ? std::optional<QString>(kStreamingMark) : std::nullopt;
        const auto fastest = co_await findFastestInGroup(group, filter);
        // When no node answered, the result is false and the selection stays on the failing node.
        if (!self || !t_.app || !fastest) co_return false;
        showSuccess(translate(QStringLiteral("switch_node_auto_reason_maintaince")));
        // The position is the one findFastestInGroup found in the group as it was at the end of
        // the race.
        t_.app->setSelectedNodeIndex(*fastest);
        co_await storePingMaps(false);
        if (self) rebuildViews();
        co_return true;
    } catch (const std::exception& e) {
        logError(QStringLiteral("节点维护检查失败: %1").arg(QString::fromUtf8(e.what())), lcEngine());
    }
    co_return false;
}

void NodeService::moveSlowNodesLast() {
    if (!t_.servers) return;
    NodeGroupMap groups = t_.servers->groups();
    const auto& pings = t_.servers->nodePings();
    for (auto& [group, nodes] : groups) {
        // stable_partition keeps the order within each part, and a node without a latency counts
        // as fast: A 1200 ms, B none, C 300 ms gives B, C, A.
        std::stable_partition(nodes.begin(), nodes.end(), [&](const QString& name) {
            const auto it = pings.constFind(name);
            return it == pings.constEnd() || *it <= kSlowNodeMs;
        });
    }
    t_.servers->setGroups(std::move(groups));
    // Positions have moved, so the selection is found again by its stored name.
    restoreSelectionByName();
}

void NodeService::restoreSelectionByName() {
    if (!t_.app || !t_.servers) return;
    const auto name = prefString(pref::SELECT_SERVER_NAME);
    // Without a stored name the index is left as it is, even when it now points at another node.
    if (!name) return;
    const QStringList* nodes = groupAt(t_.servers->groups(), t_.app->selectedGroupIndex());
    const int position = nodes ? int(nodes->indexOf(*name)) : -1;
    t_.app->setSelectedNodeIndex(qMax(0, position));
}

// ---- latency tests ----

QCoro::Task<> NodeService::pingAllGroups() {
    if (!t_.servers) co_return;
    // The home view is rebuilt after each group of the full test.
    co_await runLatencyTest(t_.servers->groupKeys(), true);
}

QCoro::Task<> NodeService::pingGroupNodes(int groupIndex) {
    QPointer<NodeService> self(this);
    if (!t_.servers) co_return;
    // A group that a regrouping removed is tested as an empty one.
    const QStringList keys = t_.servers->groupKeys();
    co_await runLatencyTest(
        groupIndex >= 0 && groupIndex < keys.size() ? QStringList{keys[groupIndex]} : QStringList{}, false);
    if (self) rebuildViews();
}

QCoro::Task<> NodeService::runLatencyTest(QStringList groups, bool rebuildHomeAfterEach) {
    QPointer<NodeService> self(this);
    if (!t_.servers) co_return;
    t_.servers->setLatencyTestRunning(true);
    t_.servers->setFinishedPings(0);
    try {
        for (const QString& group : groups) {
            if (!self || !t_.servers) co_return;
            t_.servers->setTestingGroup(group);
            // Sums and counts are reset before the group's batches, so its average covers this run
            // only.
            t_.servers->groupPingSums()[group] = 0;
            t_.servers->groupPingCounts()[group] = 0;
            co_await pingGroupInBatches(group);
            if (!self) co_return;
            if (rebuildHomeAfterEach) emit homeViewStale();
        }
        // Both maps are stored only when every group ran without an error.
        co_await storePingMaps(true);
    } catch (const std::exception& e) {
        logError(QStringLiteral("延迟测试失败: %1").arg(QString::fromUtf8(e.what())), lcEngine());
    }
    if (self) finishLatencyTest();
}

void NodeService::finishLatencyTest() {
    if (!t_.servers) return;
    t_.servers->setLatencyTestRunning(false);
    t_.servers->setFinishedPings(0);
    t_.servers->setLatencyTestStopped(false);
    t_.servers->setTestingGroup(QString());
    t_.servers->setTestProgress(0);
}

QCoro::Task<> NodeService::pingGroupInBatches(QString group) {
    QPointer<NodeService> self(this);
    if (!t_.servers) co_return;
    t_.servers->setTestProgress(0);
    // A stop requested before this group starts skips it, including the sort.
    if (t_.servers->latencyTestStopped()) co_return;
    const QStringList* found = groupNamed(t_.servers->groups(), group);
    const QStringList nodes = found ? *found : QStringList();
    for (qsizetype start = 0; start < nodes.size(); start += kLatencyTestBatch) {
        // The group disappearing in a regrouping ends the loop.
        if (!self || !t_.servers || !groupNamed(t_.servers->groups(), group)) break;
        std::vector<QCoro::Task<>> batch;
        const qsizetype end = std::min<qsizetype>(start + kLatencyTestBatch, nodes.size());
        // A stop also cuts a batch short and leaves the rest of it unstarted.
        for (qsizetype i = start; i < end && !t_.servers->latencyTestStopped(); ++i) {
            const auto record = t_.servers->nodes().constFind(nodes[i]);
            if (record == t_.servers->nodes().constEnd()) continue;
            // The probes of a batch run together; the loop below waits for all of them before the
            // next batch starts.
            batch.push_back(probeNode(self, nodes[i], record->host, int(record->port), group));
            // Both counters count started probes, not finished ones.
            t_.servers->setFinishedPings(t_.servers->finishedPings() + 1);
            t_.servers->setTestProgress(t_.servers->testProgress() + 1);
        }
        for (auto& task : batch)
            co_await task;
        if (!self || !t_.servers) co_return;
        // The average is updated after every batch, so the page shows a running value.
        updateGroupAverage(group);
        if (t_.servers->latencyTestStopped()) break;
    }
    if (self) moveSlowNodesLast();
}

// Static, with the service passed as a QPointer, so a probe that ends after the service is
// destroyed touches nothing.
QCoro::Task<> NodeService::probeNode(QPointer<NodeService> self, QString name, QString host, int port,
                                     QString group) {
    int ms = kPingFailedMs;
    bool failed = false;
    try {
        ms = co_await tcpPing(host, port);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed)
        self->recordPingFailure(name);
    else
        self->recordPingResult(name, ms, group);
}

void NodeService::recordPingResult(const QString& name, int ms, const QString& group) {
    if (!t_.servers) return;
    t_.servers->setNodePing(name, ms);
    // Only latencies up to 1000 ms enter the group average; a 1500 ms node is stored but left out.
    if (ms <= kSlowNodeMs) {
        t_.servers->groupPingSums()[group] += ms;
        t_.servers->groupPingCounts()[group] += 1;
    }
}

void NodeService::recordPingFailure(const QString& name) {
    if (t_.servers) t_.servers->setNodePing(name, kPingFailedMs);
}

void NodeService::updateGroupAverage(const QString& group) {
    if (!t_.servers) return;
    const qint64 count = t_.servers->groupPingCounts().value(group, 0);
    // With no fast node counted, the previous group average stays.
    if (count <= 0) return;
    const qint64 sum = t_.servers->groupPingSums().value(group, 0);
    // Truncated: a sum of 301 over 2 nodes gives 150.
    t_.servers->setGroupPing(group, int(double(sum) / double(count)));
}

// ---- stored maps ----

namespace {
// The names are sorted, so the stored object lists them in a fixed order.
Json pingJson(const QHash<QString, int>& pings) {
    QStringList names = pings.keys();
    names.sort();
    Json map = Json::object();
    for (const QString& name : names)
        map[name.toStdString()] = pings.value(name);
    return map;
}

// Integers only; a stored null (or anything else) is a missing latency.
QHash<QString, int> pingsFromJson(const Json& map) {
    QHash<QString, int> pings;
    for (const auto& [name, value] : map.items())
        if (value.is_number_integer()) pings.insert(QString::fromStdString(name), value.get<int>());
    return pings;
}
} // namespace

// An empty object when the controller is gone.
Json NodeService::nodePingJson() const {
    return t_.servers ? pingJson(t_.servers->nodePings()) : Json::object();
}
Json NodeService::groupPingJson() const {
    return t_.servers ? pingJson(t_.servers->groupPings()) : Json::object();
}

QCoro::Task<> NodeService::storePingMaps(bool withGroups) {
    const Json nodes = nodePingJson();
    const Json groups = groupPingJson();
    co_await setJsonPreference(pref::SERVER_NAME_PING_MAP, nodes);
    // Only the end of a full latency test stores the group averages; the maintenance check stores
    // node latencies alone.
    if (withGroups) co_await setJsonPreference(pref::SERVER_GROUP_AVG_PING_MAP, groups);
}

QCoro::Task<> NodeService::loadPingMaps() {
    QPointer<NodeService> self(this);
    // Each map is read in its own try, so a failure in one leaves the other loaded.
    for (const Pref<JsonMap>& name : {pref::SERVER_NAME_PING_MAP, pref::SERVER_GROUP_AVG_PING_MAP}) {
        try {
            const Json map = co_await getJsonMapPreference(name);
            if (!self || !t_.servers) co_return;
            // Matched by preference name to decide which controller map receives the result.
            if (name.name() == pref::SERVER_NAME_PING_MAP.name())
                t_.servers->setNodePings(pingsFromJson(map));
            else
                t_.servers->setGroupPings(pingsFromJson(map));
        } catch (const std::exception& e) {
            // A stored text that does not read stays in the store as it is; the maps start empty.
            logError(QStringLiteral("延迟记录无法读取 %1: %2").arg(name.text(), QString::fromUtf8(e.what())),
                     lcEngine());
        }
    }
}

HomeFlags* NodeService::homeFlags() const {
    return t_.home.data();
}

// Both views are rebuilt, since the node data feeds the home page and the nodes page.
void NodeService::rebuildViews() {
    emit homeViewStale();
    emit nodesViewStale();
}

} // namespace kivo

#include "NodeService.moc"
