// The node operations with a scripted probe on a scaled clock: the fastest node of a group, the
// maintenance check, the latency tests and the node load.
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/CoreService.h"
#include "engine/NodeService.h"
#include "engine/SystemProxyCapture.h"
#include "support/DevBackend.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace kivo;
using namespace std::chrono_literals;
using test::ScriptedProbe;

namespace {

constexpr double kScale = 0.05;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

Json storedJson(const char* name) {
    const auto text = prefString(key(name));
    return text ? Json::parse(text->toStdString()) : Json();
}

// The app-wide flags, with the disconnects they ask the connection for counted.
class CountingHome : public HomeFlags {
public:
    CountingHome() {
        connect(this, &HomeFlags::disconnectRequested, this, [this] { ++disconnects; });
    }
    int disconnects = 0;
};

} // namespace

class TestNodeService : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<SubscribeController> subscribe_;
    std::unique_ptr<CoreService> core_;
    std::unique_ptr<CountingHome> home_;
    std::unique_ptr<NodeService> service_;
    std::unique_ptr<ScriptedProbe> probe_;
    std::unique_ptr<test::RecordedMessages> messages_;
    QHash<QString, QString> hosts_;

    // Groups of nodes, each node with an address of its own.
    void useGroups(const NodeGroupMap& groups) {
        QHash<QString, ServerInfo> nodes = servers_->nodes();
        for (const auto& [group, names] : groups)
            for (const QString& name : names) {
                // Addresses are never reused across cases: a try that an earlier case left running
                // reaches this case's probe, and must not count as one of its own.
                static int next = 0;
                if (!hosts_.contains(name)) {
                    hosts_.insert(name, QStringLiteral("10.%1.%2.%3")
                                            .arg(100 + next / 40000)
                                            .arg(next / 200 % 200)
                                            .arg(next % 200 + 1));
                    ++next;
                }
                nodes.insert(name, test::nodeRecord(name, hosts_.value(name)));
            }
        servers_->setNodes(nodes);
        servers_->setGroups(groups);
    }
    void answer(const QString& node, QList<ScriptedProbe::Answer> answers) {
        probe_->script(hosts_.value(node), 443, std::move(answers));
    }
    // What the probe tried, first tries only: this case's nodes by name, and its other addresses
    // ("host:port", given in `others`).
    QStringList probedNodes(const QStringList& others = {}) const {
        QStringList tried;
        for (const QString& call : probe_->calls()) {
            const QString name = hosts_.key(call.section(QLatin1Char(':'), 0, 0));
            const QString entry = name.isEmpty() ? call : name;
            if ((!name.isEmpty() || others.contains(call)) && !tried.contains(entry)) tried << entry;
        }
        return tried;
    }
    void store(const char* name, const QVariant& value) {
        test::runTask([&]() -> QCoro::Task<> { co_await setPreference(key(name), value); });
    }
    void select(int group, int node, const QString& name) {
        app_->setSelectedGroupIndex(group);
        app_->setSelectedNodeIndex(node);
        // The main frame saves the selected name as the selection changes.
        store(pref::SELECT_SERVER_NAME, name);
    }
    std::optional<int> fastest(const QString& group, std::optional<QString> filter = {}) {
        std::optional<int> found = -1;
        test::runTask(
            [&]() -> QCoro::Task<> { found = co_await service_->findFastestInGroup(group, filter); });
        return found;
    }

private slots:
    void init() {
        Clock::setTimeScale(kScale);
        data_ = std::make_unique<test::TestDataDir>();
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        subscribe_ = std::make_unique<SubscribeController>();
        core_ = std::make_unique<CoreService>(std::make_unique<WindowsSystemProxySwitch>());
        home_ = std::make_unique<CountingHome>();
        service_ = std::make_unique<NodeService>(
            NodeService::Targets{app_.get(), servers_.get(), subscribe_.get(), core_.get(), home_.get()});
        probe_ = std::make_unique<ScriptedProbe>();
        messages_ = std::make_unique<test::RecordedMessages>();
        hosts_.clear();
    }
    void cleanup() {
        messages_.reset();
        probe_.reset();
        service_.reset();
        home_.reset();
        core_.reset();
        subscribe_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setTimeScale(1.0);
    }

    // ---- findFastestInGroup ----

    // Only the 23rd of 25 nodes answers: two silent batches of 2 s, then the third batch's answer.
    void fastestAfterTwoSilentBatches() {
        QStringList names;
        for (int i = 0; i < 25; ++i)
            names << QStringLiteral("香港 %1").arg(i, 2, 10, QLatin1Char('0'));
        useGroups({{"HK", names}});
        answer(names[22], {ScriptedProbe::connect(40)});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fastest(QStringLiteral("HK")), std::optional<int>(22));
        QVERIFY(test::tookAtLeast(timer, 4000ms));
        QCOMPARE(servers_->nodePings().value(names[22]), 20);
        // Every node of the three batches was tried.
        QCOMPARE(probedNodes().size(), 25);
    }

    // Connects under 2 ms (latency 0) and latencies of 1000 ms and more never win.
    void fastestIgnoresZeroAndSlow() {
        useGroups({{"HK", {"香港 01", "香港 02", "香港 03"}}});
        answer("香港 01", {ScriptedProbe::connect(1)});
        answer("香港 02", {ScriptedProbe::connect(2000)});
        answer("香港 03", {ScriptedProbe::connect(2600)});
        QCOMPARE(fastest(QStringLiteral("HK")), std::nullopt);
        QVERIFY(servers_->nodePings().isEmpty());
        QCOMPARE(fastest(QStringLiteral("JP")), std::nullopt);
    }

    void fastestFilterProbesOnlyMatchingNodes() {
        useGroups({{"HK", {"香港 01", "香港 02 | 流媒体", "香港 03", "香港 04 | 流媒体"}}});
        answer("香港 01", {ScriptedProbe::connect(10)});
        answer("香港 04 | 流媒体", {ScriptedProbe::connect(80)});
        QCOMPARE(fastest(QStringLiteral("HK"), QStringLiteral("流媒体")), std::optional<int>(3));
        QCOMPARE(probedNodes(), (QStringList{"香港 02 | 流媒体", "香港 04 | 流媒体"}));
    }

    // Batches in which the filter leaves no node are not waited for.
    void fastestSkipsBatchesWithoutCandidates() {
        Clock::setTimeScale(0.5);
        QStringList names;
        for (int i = 0; i < 25; ++i)
            names << QStringLiteral("美国 %1").arg(i);
        names[23] += QStringLiteral(" | 流媒体");
        useGroups({{"US", names}});
        answer(names[23], {ScriptedProbe::connect(40)});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fastest(QStringLiteral("US"), QStringLiteral("流媒体")), std::optional<int>(23));
        QVERIFY(timer.elapsed() < Clock::scaled(2000ms));
    }

    // The winner is reported where it stands when it answers; a batch's late answer is dropped.
    void fastestByNameAndLateAnswersDropped() {
        // The answers are half a second or more apart: wide enough for a busy machine.
        Clock::setTimeScale(0.25);
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("日本 %1").arg(i);
        useGroups({{"JP", names}});
        // Answers after its batch's 2 s: two failures and a 1800 ms connect.
        answer(names[3], {ScriptedProbe::fail(), ScriptedProbe::fail(), ScriptedProbe::connect(1800)});
        answer(names[11], {ScriptedProbe::connect(1500)});
        // While the second batch runs, a regrouping puts the eventual winner first.
        QStringList reordered = names;
        reordered.move(11, 0);
        Clock::singleShot(2500ms, this, [&] { servers_->setGroups({{"JP", reordered}}); });
        QCOMPARE(fastest(QStringLiteral("JP")), std::optional<int>(0));
        QTest::qWait(Clock::scaled(1000ms));
        QVERIFY(!servers_->nodePings().contains(names[3]));
        QCOMPARE(servers_->nodePings().value(names[11]), 750);
    }

    // ---- checkNodeMaintenance ----

    void maintenanceKeepsAWorkingNode_data() {
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("80 ms") << 80 << true;
        QTest::newRow("2000 ms, latency 1000") << 2000 << true;
        QTest::newRow("1 ms, latency 0") << 1 << false;
        QTest::newRow("2004 ms, latency 1002") << 2004 << false;
    }
    void maintenanceKeepsAWorkingNode() {
        QFETCH(int, connectMs);
        QFETCH(bool, kept);
        useGroups({{"HK", {"香港 01", "香港 02"}}});
        select(0, 0, "香港 01");
        answer("香港 01", {ScriptedProbe::connect(connectMs)});
        bool usable = false;
        test::runTask([&]() -> QCoro::Task<> { usable = co_await service_->checkNodeMaintenance(); });
        // No other node answers, so only a working selected node is usable.
        QCOMPARE(usable, kept);
        QCOMPARE(servers_->nodePings().value("香港 01"), connectMs / 2);
        QCOMPARE(messages_->texts().isEmpty(), kept);
        if (kept) QCOMPARE(storedJson(pref::SERVER_NAME_PING_MAP)["香港 01"].get<int>(), connectMs / 2);
    }

    // A streaming node that stopped answering is replaced by the fastest streaming node.
    void maintenanceReplacesAStreamingNode() {
        useGroups(
            {{"JP", {"日本 01"}}, {"HK", {"香港 01 | 流媒体", "香港 02", "香港 03 | 流媒体", "香港 04"}}});
        select(1, 0, "香港 01 | 流媒体");
        answer("香港 02", {ScriptedProbe::connect(20)});
        answer("香港 03 | 流媒体", {ScriptedProbe::connect(60)});
        answer("香港 04", {ScriptedProbe::connect(10)});
        bool usable = false;
        test::runTask([&]() -> QCoro::Task<> { usable = co_await service_->checkNodeMaintenance(); });
        QVERIFY(usable);
        QCOMPARE(messages_->texts(), (QStringList{"switch_node_auto_reason_maintaince_start_notice",
                                                  "switch_node_auto_reason_maintaince"}));
        for (const auto& m : messages_->all())
            QCOMPARE(m.color, QColor::fromRgba(0xFF4CAF50));
        QCOMPARE(servers_->nodesOf("HK"),
                 (QStringList{"香港 02", "香港 03 | 流媒体", "香港 04", "香港 01 | 流媒体"}));
        QCOMPARE(app_->selectedGroupIndex(), 1);
        QCOMPARE(servers_->nodesOf("HK")[app_->selectedNodeIndex()], QStringLiteral("香港 03 | 流媒体"));
        const Json stored = storedJson(pref::SERVER_NAME_PING_MAP);
        QCOMPARE(stored["香港 01 | 流媒体"].get<int>(), kPingFailedMs);
        QCOMPARE(stored["香港 03 | 流媒体"].get<int>(), 30);
        QVERIFY(!probedNodes().contains("香港 02") && !probedNodes().contains("香港 04"));
    }

    void maintenanceWithoutReplacement_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("optimizedIps");
        QTest::addColumn<QStringList>("probed");
        QTest::newRow("no node answers") << "香港 01"
                                         << "" << QStringList{"香港 01", "香港 02"};
        // An optimized clone is tested on its stored address; without one there is nothing to test.
        QTest::newRow("clone without an address") << "香港 optimized_node"
                                                  << "" << QStringList{};
        QTest::newRow("clone with an address")
            << "香港 optimized_node"
            << R"({"HK": "10.78.200.1"})" << QStringList{"10.78.200.1:443", "香港 01", "香港 02"};
        QTest::newRow("no record") << "香港 99"
                                   << "" << QStringList{};
    }
    void maintenanceWithoutReplacement() {
        QFETCH(QString, selected);
        QFETCH(QString, optimizedIps);
        QFETCH(QStringList, probed);
        QStringList names{selected};
        for (const QString& other : {QStringLiteral("香港 01"), QStringLiteral("香港 02")})
            if (other != selected) names << other;
        useGroups({{"HK", names}});
        // Only the real nodes have server records.
        auto nodes = servers_->nodes();
        if (!selected.startsWith(QStringLiteral("香港 0"))) nodes.remove(selected);
        servers_->setNodes(nodes);
        if (!optimizedIps.isEmpty()) store(pref::OPTIMIZE_IPS, optimizedIps);
        select(0, 0, selected);
        bool usable = true;
        test::runTask([&]() -> QCoro::Task<> { usable = co_await service_->checkNodeMaintenance(); });
        QVERIFY(!usable);
        QCOMPARE(probedNodes({QStringLiteral("10.78.200.1:443")}), probed);
    }

    // ---- latency tests ----

    // [100, 300, 1500, 99999]: average 200 over the nodes of at most 1000 ms, the slow ones last in
    // their order, the selection kept by name; a group whose nodes all fail keeps its average.
    void groupTestSortsSlowNodesLast() {
        useGroups({{"HK", {"香港 c", "香港 a", "香港 d", "香港 b"}}, {"JP", {"日本 x"}}});
        answer("香港 a", {ScriptedProbe::connect(200)});
        answer("香港 b", {ScriptedProbe::connect(600)});
        answer("香港 c", {ScriptedProbe::connect(3000)});
        servers_->setGroupPing("JP", 77);
        select(0, 3, "香港 b");
        QList<bool> running;
        connect(servers_.get(), &ServerController::latencyTestRunningChanged, this,
                [&] { running << servers_->latencyTestRunning(); });
        test::runTask([&]() -> QCoro::Task<> { co_await service_->pingAllGroups(); });

        QCOMPARE(servers_->nodesOf("HK"), (QStringList{"香港 a", "香港 b", "香港 c", "香港 d"}));
        QCOMPARE(servers_->groupPings().value("HK"), 200);
        QCOMPARE(servers_->groupPings().value("JP"), 77);
        QCOMPARE(servers_->nodePings().value("香港 c"), 1500);
        QCOMPARE(servers_->nodePings().value("香港 d"), kPingFailedMs);
        QCOMPARE(app_->selectedNodeIndex(), 1);
        QCOMPARE(storedJson(pref::SERVER_NAME_PING_MAP)["香港 a"].get<int>(), 100);
        QCOMPARE(storedJson(pref::SERVER_NAME_PING_MAP)["日本 x"].get<int>(), kPingFailedMs);
        QCOMPARE(storedJson(pref::SERVER_GROUP_AVG_PING_MAP)["HK"].get<int>(), 200);
        QCOMPARE(storedJson(pref::SERVER_GROUP_AVG_PING_MAP)["JP"].get<int>(), 77);
        QCOMPARE(running, (QList<bool>{true, false}));
        QVERIFY(servers_->testingGroup().isEmpty() && servers_->testProgress() == 0);
        QVERIFY(servers_->finishedPings() == 0 && !servers_->latencyTestStopped());
    }

    // 65 nodes: three batches of at most 30, every node counted as it starts.
    void groupTestRunsInBatches() {
        QStringList names;
        for (int i = 0; i < 65; ++i)
            names << QStringLiteral("美国 %1").arg(i);
        useGroups({{"US", names}});
        for (const QString& n : names)
            answer(n, {ScriptedProbe::connect(100)});
        int maxProgress = 0;
        connect(servers_.get(), &ServerController::testProgressChanged, this,
                [&] { maxProgress = qMax(maxProgress, servers_->testProgress()); });
        test::runTask([&]() -> QCoro::Task<> { co_await service_->pingGroupNodes(0); });
        QCOMPARE(maxProgress, 65);
        QCOMPARE(servers_->groupPings().value("US"), 50);
        QCOMPARE(servers_->nodePings().size(), 65);
    }

    // Stopping in the second of three groups: the third is not tested, both maps are still stored.
    void stopLeavesLaterGroupsUntested() {
        useGroups({{"HK", {"香港 01"}}, {"JP", {"日本 01", "日本 02"}}, {"US", {"美国 01"}}});
        for (const QString& n : {"香港 01", "日本 01", "日本 02", "美国 01"})
            answer(n, {ScriptedProbe::connect(100)});
        connect(servers_.get(), &ServerController::testProgressChanged, this, [&] {
            if (servers_->testingGroup() == QLatin1String("JP") && servers_->testProgress() == 1)
                servers_->setLatencyTestStopped(true);
        });
        test::runTask([&]() -> QCoro::Task<> { co_await service_->pingAllGroups(); });
        QCOMPARE(probedNodes(), (QStringList{"香港 01", "日本 01"}));
        QVERIFY(!servers_->latencyTestStopped() && !servers_->latencyTestRunning());
        QCOMPARE(storedJson(pref::SERVER_NAME_PING_MAP).size(), std::size_t(2));
        QCOMPARE(storedJson(pref::SERVER_GROUP_AVG_PING_MAP)["JP"].get<int>(), 50);
    }

    // A group that a regrouping removed, or an index beyond the groups, is tested as empty; the
    // flags are reset in every case, after an error too.
    void testsEndWithTheFlagsReset_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("group removed while testing") << "regroup";
        QTest::newRow("index beyond the groups") << "index";
        QTest::newRow("the maps cannot be stored") << "store";
    }
    void testsEndWithTheFlagsReset() {
        QFETCH(QString, how);
        useGroups({{"HK", {"香港 01"}}, {"JP", {"日本 01"}}});
        answer("香港 01", {ScriptedProbe::connect(100)});
        answer("日本 01", {ScriptedProbe::connect(100)});
        if (how == QLatin1String("regroup")) {
            connect(servers_.get(), &ServerController::testingGroupChanged, this, [&] {
                if (servers_->testingGroup() == QLatin1String("HK"))
                    servers_->setGroups({{"HK", {"香港 01"}}});
            });
        }
        if (how == QLatin1String("store")) {
            // The store's file is a folder: it cannot be opened, and every write fails.
            QDir().mkpath(data_->file(QStringLiteral("folder.json")));
            resetPreferenceStoreForTests(data_->file(QStringLiteral("folder.json")));
        }
        test::runTask([&]() -> QCoro::Task<> {
            if (how == QLatin1String("index"))
                co_await service_->pingGroupNodes(5);
            else
                co_await service_->pingAllGroups();
        });
        QVERIFY(!servers_->latencyTestRunning());
        QVERIFY(servers_->testingGroup().isEmpty());
        QCOMPARE(servers_->testProgress(), 0);
        QCOMPARE(servers_->finishedPings(), 0);
        const QStringList tested = how == QLatin1String("index")     ? QStringList{}
                                   : how == QLatin1String("regroup") ? QStringList{"香港 01"}
                                                                     : QStringList{"香港 01", "日本 01"};
        QCOMPARE(probedNodes(), tested);
        if (how == QLatin1String("index")) QVERIFY(storedJson(pref::SERVER_NAME_PING_MAP).is_object());
    }

    void pingMapsRoundTrip() {
        store(pref::SERVER_NAME_PING_MAP, R"({"香港 01": 40, "香港 02": null, "日本 01": "x"})");
        store(pref::SERVER_GROUP_AVG_PING_MAP, R"({"HK": 40, "JP": null})");
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadPingMaps(); });
        QCOMPARE(servers_->nodePings(), (QHash<QString, int>{{"香港 01", 40}}));
        QCOMPARE(servers_->groupPings(), (QHash<QString, int>{{"HK", 40}}));

        // A stored text that does not read: an error line; the latencies in memory and the stored
        // text stay as they were.
        store(pref::SERVER_NAME_PING_MAP, "{not json");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("SERVER_NAME_PING_MAP"));
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadPingMaps(); });
        QCOMPARE(servers_->nodePings(), (QHash<QString, int>{{"香港 01", 40}}));
        QCOMPARE(prefString(key(pref::SERVER_NAME_PING_MAP)), std::optional<QString>("{not json"));
    }

    // The entity map gains every server of the list and loses none.
    void entityMapNeverShrinks() {
        servers_->setServers(
            {test::nodeRecord("香港 01", "10.78.0.1"), test::nodeRecord("日本 01", "10.78.0.2")});
        service_->saveServerEntityMap();
        servers_->setServers({test::nodeRecord("香港 01", "10.78.0.9")});
        const auto nodes = service_->saveServerEntityMap();
        QCOMPARE(nodes.size(), 2);
        QCOMPARE(nodes.value("香港 01").host, QStringLiteral("10.78.0.9"));
        QCOMPARE(servers_->nodes(), nodes);
        QCOMPARE(QString::fromStdString(storedJson(pref::SERVER_NAME_ENTITY_MAP)["日本 01"]["host"]),
                 QStringLiteral("10.78.0.2"));
    }

    // ---- loadNodeGroups and loadNodes ----

    void groupingRestoresTheSelectionByName() {
        const QString path = data_->file(QStringLiteral("kivovpn.yaml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("proxies:\n  - {name: 香港 01}\n  - {name: 日本 01}\n  - {name: 日本 02}\n"
                   "proxy-groups:\n  - {name: 自动选择-国家-香港}\n  - {name: 自动选择-国家-日本}\n");
        file.close();
        core_->setProfilePath(path);
        store(pref::SELECT_SERVER_GROUP_INDEX, 1);
        store(pref::SELECT_SERVER_NAME, "日本 02");
        int optimizingGroups = -1;
        connect(service_.get(), &NodeService::optimizingGroupsReset, this,
                [&](int n) { optimizingGroups = n; });
        servers_->setGroupsCopy({{"XX", {}}});
        NodeGroupMap groups;
        test::runTask([&]() -> QCoro::Task<> { groups = co_await service_->loadNodeGroups(); });
        QCOMPARE(groups.size(), std::size_t(2));
        QCOMPARE(servers_->groups(), groups);
        QCOMPARE(optimizingGroups, 2);
        QCOMPARE(app_->selectedGroupIndex(), 1);
        QCOMPARE(app_->selectedNodeIndex(), 1);
        QVERIFY(servers_->groupsCopy().empty());

        // A country the region table does not know: no groups, and an error line.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("proxy-groups:\n  - {name: 自动选择-国家-亚特兰蒂斯}\n");
        file.close();
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("亚特兰蒂斯"));
        test::runTask([&]() -> QCoro::Task<> { groups = co_await service_->loadNodeGroups(); });
        QVERIFY(groups.empty());
    }

    // Inside the 12 hours an unforced load only refreshes the subscription and moves the window on.
    void unforcedLoadWithinTwelveHours() {
        const qint64 hourAgo = Clock::nowMs() - 3600'000;
        store(pref::NODES_REFRESH_TIME, hourAgo);
        int serverLoads = 0, subscriptionLoads = 0;
        service_->loads().loadSubscription = [&](bool force) -> QCoro::Task<> {
            subscriptionLoads += force ? 1 : 100;
            co_return;
        };
        service_->loads().loadServerList = [&](bool) -> QCoro::Task<> {
            ++serverLoads;
            co_return;
        };
        const qint64 before = Clock::nowMs();
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(); });
        QCOMPARE(subscriptionLoads, 1);
        QCOMPARE(serverLoads, 0);
        QVERIFY(prefInt(key(pref::NODES_REFRESH_TIME)).value_or(0) >= before);
    }

    // An expired plan disconnects a connected client once, and never while a switch runs.
    void expiredPlanDisconnects_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("switching");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("connected") << true << false << 1;
        QTest::newRow("connected, switching") << true << true << 0;
        QTest::newRow("disconnected") << false << false << 0;
    }
    void expiredPlanDisconnects() {
        QFETCH(bool, connected);
        QFETCH(bool, switching);
        QFETCH(int, disconnects);
        store(pref::NODES_REFRESH_TIME, Clock::nowMs());
        app_->setConnected(connected);
        home_->setIsSwitching(switching);
        // A subscription without a plan is not valid.
        service_->loads().loadSubscription = [this](bool) -> QCoro::Task<> {
            subscribe_->setSubscription(SubscribeInfo{});
            co_return;
        };
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(); });
        QVERIFY(!home_->isPlanActive());
        QCOMPARE(home_->disconnects, disconnects);
        QCOMPARE(messages_->texts(), disconnects ? QStringList{"plan_expired_renew"} : QStringList{});
        if (disconnects) QCOMPARE(messages_->all().front().color, QColor::fromRgba(0xFFF44336));
    }

    // Due, but the refresh leaves no groups: the load ends there and writes no stamp.
    void unforcedLoadWithoutGroupsWritesNoStamp() {
        store(pref::NODES_REFRESH_TIME, qint64(1000));
        core_->setProfilePath(data_->file(QStringLiteral("missing.yaml")));
        service_->loads().loadSubscription = [](bool) -> QCoro::Task<> { co_return; };
        service_->loads().loadServerList = [](bool) -> QCoro::Task<> { co_return; };
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("missing.yaml"));
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(); });
        QCOMPARE(prefInt(key(pref::NODES_REFRESH_TIME)), std::optional<qint64>(1000));
    }

    // The forced load against the dev backend: its subscription and server list, the profile
    // update with the flagged subscription address, and the stored selection, bounded.
    void forcedLoadFromTheDevBackend() {
        InstallSettings settings;
        const QString settingsPath = test::buildDir() + QStringLiteral("/kivovpn-settings.json");
        QVERIFY(loadInstallSettingsFile(settingsPath, settings));
        test::DevBackend backend(settingsPath,
                                 test::sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend.isRunning());
        settings.apiBaseUrl = backend.url(QStringLiteral("/default/kivoapi"));
        settings.testHttpProxy.clear();
        ApiClient client(settings);
        // The controllers call the backend through this client.
        servers_ = std::make_unique<ServerController>(&client);
        subscribe_ = std::make_unique<SubscribeController>(&client);
        service_ = std::make_unique<NodeService>(
            NodeService::Targets{app_.get(), servers_.get(), subscribe_.get(), core_.get(), home_.get()});
        store(pref::token, "demo-token-0001");
        store(pref::auth_data, "demo-auth-0001");
        // The stored group 5 of the six; node 7 of a group of three.
        store(pref::SELECT_SERVER_GROUP_INDEX, 5);
        store(pref::SELECT_SERVER_INDEX, 7);
        store(pref::SELECT_SERVER_MODE, true);

        const QString path = data_->file(QStringLiteral("kivovpn.yaml"));
        core_->setProfilePath(path);
        QStringList updates;
        service_->loads().updateProfile = [&](QString name, QString url) -> QCoro::Task<bool> {
            updates << name << url;
            // The core would apply the subscription; the demo's fixture stands in for it.
            QFile::copy(test::sourceDir() + QStringLiteral("/devbackend/profiles/demo.yaml"), path);
            co_return true;
        };
        QList<bool> loading;
        connect(service_.get(), &NodeService::nodesLoadingChanged, this, [&](bool on) { loading << on; });
        home_->setIsPlanActive(false);

        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(true); });
        QCOMPARE(loading, (QList<bool>{true, false}));
        QVERIFY(home_->isPlanActive());
        QCOMPARE(updates.value(0), QStringLiteral("kivovpn"));
        QVERIFY(updates.value(1).endsWith(QStringLiteral("token=sub-demo-0001&flag=kivovpnmeta")));
        QCOMPARE(servers_->groupKeys(), (QStringList{"HK", "JP", "US", "SG", "ID", "IN"}));
        QCOMPARE(servers_->nodesOf("ID"), QStringList{"印度尼西亚 01"});
        QCOMPARE(servers_->nodes().value("香港 01").host, QStringLiteral("10.78.1.1"));
        QCOMPARE(app_->selectedGroupIndex(), 5);
        QCOMPARE(app_->selectedNodeIndex(), 0);
        QVERIFY(app_->ruleMode());
        QVERIFY(prefInt(key(pref::NODES_REFRESH_TIME)).has_value());

        // The stored group 9 of six becomes 0.
        store(pref::SELECT_SERVER_GROUP_INDEX, 9);
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(true); });
        QCOMPARE(app_->selectedGroupIndex(), 0);

        // A failed subscription load ends the load quietly, and `loading` is cleared.
        loading.clear();
        backend.script(
            {{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"body", {{"message", "down"}}}});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("节点加载失败"));
        test::runTask([&]() -> QCoro::Task<> { co_await service_->loadNodes(true); });
        QCOMPARE(loading, (QList<bool>{true, false}));
        QVERIFY(messages_->texts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNodeService)
#include "test_node_service.moc"
