// The nodes page controller: the refresh, reload, latency-test, stop and sort handlers with their
// refusals, the list's states, the group panels' handlers, the node service's page hooks, the
// connection's nodes-page hooks and the first open's tour. The latency tests run on the real node
// service with a scripted probe; the clock is scaled.
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "engine/Connection.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/nodes/NodesPageController.h"
#include "support/KeptNodesSteps.h"
#include "support/ScriptedProbe.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTest>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

constexpr double kScale = 0.05;
const QRgb kRed = 0xFFF44336;
const QRgb kGreen = 0xFF4CAF50;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The tab frame as the tour reads it: the selected tab and whether the tab view still moves.
class TabsStub : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool indexIsChanging READ indexIsChanging NOTIFY indexIsChangingChanged)
public:
    bool changing = false;
    bool indexIsChanging() const { return changing; }
signals:
    void indexIsChangingChanged();
};

class FrameStub : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(QObject* tabController READ tabController CONSTANT)
public:
    int tab = 0;
    TabsStub tabs;
    int tabIndex() const { return tab; }
    QObject* tabController() { return &tabs; }
    void select(int t) {
        tab = t;
        emit tabIndexChanged();
    }
signals:
    void tabIndexChanged();
};

SubscribeInfo withPlan() {
    SubscribeInfo info;
    info.plan_id = 1;
    info.plan = PlanInfo{};
    return info;
}

// What the ping-all press meets; a row names only what differs from a test that may start.
struct PingAllState {
    bool groups = true;
    bool planActive = true;
    bool trafficLeft = true;
    bool optimizing = false;
    bool connected = false;
};

// The home tab's phase when a node row is tapped; a row names only what runs.
struct HomePhase {
    bool switching = false;
    bool checking = false;
    bool starting = false;
};

// A group's latency test pressed: the page's state and what the press does. A row names only what
// differs from a resting, disconnected page pressing group 1 with nothing started.
struct PingGroupRow {
    bool optimizing = false;
    bool connected = false;
    QString testing; // the group another test runs on ("" none)
    int index = 1;
    bool starts = false;
    QString message;
};

// The nodes tab's tour when the tab is chosen: a row names only what differs from choosing the
// nodes tab with groups and an active plan and staying there.
struct TourCheckRow {
    int tab = 1;
    bool groups = true;
    bool planActive = true;
    bool leaves = false; // the frame moves on before the view rests
};
} // namespace

Q_DECLARE_METATYPE(PingGroupRow)
Q_DECLARE_METATYPE(TourCheckRow)
Q_DECLARE_METATYPE(PingAllState)
Q_DECLARE_METATYPE(HomePhase)

class TestNodesPageController : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<SubscribeController> subscribe_;
    std::unique_ptr<HomeFlags> home_;
    std::unique_ptr<NodeService> service_;
    std::unique_ptr<test::ScriptedProbe> probe_;
    std::unique_ptr<test::RecordedMessages> messages_;
    std::unique_ptr<FrameStub> frame_;
    std::unique_ptr<NodeOptimizer> optimizer_;
    std::unique_ptr<NodesPageController> page_;

    // What the hooks were asked.
    QList<bool> loads_;
    int pingAll_ = 0;
    QList<int> pingGroups_;
    QList<QPair<int, int>> selections_;
    QList<int> tabs_;

    // The page's work: a node load as the node service runs one (loading while it waits), the
    // latency tests on the node service, the rest recorded; the optimization reaches the optimizer
    // once one is given.
    class Work : public NodesPageWork {
    public:
        explicit Work(TestNodesPageController& test)
            : t(test) {}
        QCoro::Task<> loadNodes(bool force) override {
            t.loads_ << force;
            QPointer<NodesPageController> page = t.page_.get();
            page->setLoading(true);
            co_await Clock::sleepFor(200ms);
            if (page) page->setLoading(false);
        }
        QCoro::Task<> pingAllGroups() override {
            ++t.pingAll_;
            co_await t.service_->pingAllGroups();
        }
        QCoro::Task<> pingGroupNodes(int i) override {
            t.pingGroups_ << i;
            co_await t.service_->pingGroupNodes(i);
        }
        void selectNode(int g, int n) override { t.selections_ << qMakePair(g, n); }
        QCoro::Task<> switchTab(int tab) override {
            t.tabs_ << tab;
            co_return;
        }
        void optimizeGroup(int i, const QString& k) override {
            if (optimizer)
                optimizer->onOptimizeNodeTapped(i, k);
            else
                optimized << qMakePair(i, k);
        }
        NodeOptimizer* optimizer = nullptr;
        QList<QPair<int, QString>> optimized;

    private:
        TestNodesPageController& t;
    };
    Work work_{*this};
    RefreshScheduler* scheduler_ = nullptr;

    void makePage() {
        page_ = std::make_unique<NodesPageController>(
            NodesPageController::Targets{app_.get(), servers_.get(), subscribe_.get(), home_.get(),
                                         frame_.get(), &optimizer_->progress(), service_.get(), scheduler_,
                                         nullptr},
            work_);
        page_->attachNodeService(service_.get());
        page_->onStart();
        QTRY_VERIFY(!page_->firstLoadPending());
    }

    // Two groups of nodes on addresses the probe answers.
    void useGroups() {
        QHash<QString, ServerInfo> nodes;
        int n = 0;
        for (const QString& name : {"香港 01", "香港 02", "日本 01", "日本 02", "日本 03"}) {
            const QString host = QStringLiteral("10.9.0.%1").arg(++n);
            nodes.insert(name, test::nodeRecord(name, host));
            probe_->script(host, 443, {test::ScriptedProbe::connect(40 + 2 * n)});
        }
        servers_->setNodes(nodes);
        servers_->setGroups({{"HK", {"香港 01", "香港 02"}}, {"JP", {"日本 01", "日本 02", "日本 03"}}});
    }

    void expectMessage(const QString& text, QRgb color) {
        QVERIFY2(!messages_->all().isEmpty(), qPrintable(QStringLiteral("no message, expected ") + text));
        QCOMPARE(messages_->all().last().text, text);
        QCOMPARE(messages_->all().last().color.rgba(), color);
    }

private slots:
    void init() {
        Clock::setTimeScale(kScale);
        data_ = std::make_unique<test::TestDataDir>();
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        subscribe_ = std::make_unique<SubscribeController>();
        subscribe_->publishSubscription(withPlan());
        home_ = std::make_unique<HomeFlags>(0);
        service_ = std::make_unique<NodeService>(
            NodeService::Targets{app_.get(), servers_.get(), subscribe_.get(), nullptr, home_.get()});
        probe_ = std::make_unique<test::ScriptedProbe>();
        messages_ = std::make_unique<test::RecordedMessages>();
        frame_ = std::make_unique<FrameStub>();
        optimizer_ = std::make_unique<NodeOptimizer>(
            NodeOptimizer::Targets{app_.get(), servers_.get(), {}, nullptr}, NodeOptimizer::Addresses{});
        loads_.clear();
        pingAll_ = 0;
        pingGroups_.clear();
        selections_.clear();
        tabs_.clear();
        work_.optimizer = nullptr;
        work_.optimized.clear();
        scheduler_ = nullptr;
        useGroups();
    }
    void cleanup() {
        // Whatever a case left running ends before its objects go.
        if (servers_ && servers_->latencyTestRunning()) {
            servers_->setLatencyTestStopped(true);
            QTRY_VERIFY_WITH_TIMEOUT(!servers_->latencyTestRunning(), 30000);
        }
        if (page_) page_->onClose();
        page_.reset();
        optimizer_.reset();
        frame_.reset();
        messages_.reset();
        probe_.reset();
        service_.reset();
        home_.reset();
        subscribe_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setFixedNowMs(std::nullopt);
        Clock::setTimeScale(1.0);
    }

    // The start reads the stored optimization records and sizes the flags to the groups.
    void startReadsTheRecords() {
        test::runTask([]() -> QCoro::Task<> {
            co_await setJsonPreference(key(pref::OPTIMIZE_IPS_DATA),
                                       Json::parse(R"({"HK":{"speed_Mbps":"80.00"}})"));
        });
        makePage();
        QVERIFY(!page_->loading());
        QCOMPARE(page_->optimizingGroups().size(), 2);
        QVERIFY(!page_->optimizingGroups().any());
        QCOMPARE(page_->progress()->optimizeRecords()["HK"]["speed_Mbps"].get<std::string>(),
                 std::string("80.00"));
        QCOMPARE(page_->progress()->optimizeRecordsValue().value("HK").toMap().value("speed_Mbps").toString(),
                 QStringLiteral("80.00"));
    }

    // The first refresh always runs; one within 60 s is refused in red; a press while loading does
    // nothing; after 60 s the pull-to-refresh runs again.
    void refreshThrottle() {
        makePage();
        const qint64 t0 = 1'700'000'000'000;
        Clock::setFixedNowMs(t0);
        page_->onNodesRefreshTapped();
        QVERIFY(page_->loading());
        page_->onNodesRefreshTapped(); // while loading: nothing
        QCOMPARE(loads_, QList<bool>{true});
        QVERIFY(messages_->all().isEmpty());
        QTRY_VERIFY(!page_->loading());
        expectMessage(QStringLiteral("refresh_success"), kGreen);
        QCOMPARE(page_->lastRefreshMs(), t0);

        Clock::setFixedNowMs(t0 + 59'999);
        page_->onNodesRefreshTapped();
        expectMessage(QStringLiteral("refresh_too_frequently"), kRed);
        page_->onNodesPullToRefresh();
        expectMessage(QStringLiteral("refresh_too_frequently"), kRed);
        QCOMPARE(loads_.size(), 1);

        Clock::setFixedNowMs(t0 + 60'000);
        messages_->clear();
        page_->onNodesPullToRefresh();
        QCOMPARE(loads_, (QList<bool>{true, true}));
        QTRY_COMPARE(messages_->texts(), QStringList{"refresh_success"});
    }

    // A double press of reload runs one unforced load; the flag spans it.
    void reloadOnce() {
        servers_->setGroups({});
        makePage();
        QCOMPARE(page_->listState(), int(NodesPageController::Reload));
        QSignalSpy reloading(page_.get(), &NodesPageController::reloadingChanged);
        page_->onNodesReloadTapped();
        page_->onNodesReloadTapped();
        QVERIFY(page_->reloading());
        QCOMPARE(loads_, QList<bool>{false});
        QTRY_VERIFY(!page_->reloading());
        QCOMPARE(reloading.size(), 2);
        QCOMPARE(loads_.size(), 1);
        QVERIFY(messages_->all().isEmpty());
    }

    void listState_data() {
        QTest::addColumn<bool>("planActive");
        QTest::addColumn<int>("subscription"); // 0 none, 1 without a plan, 2 with one
        QTest::addColumn<bool>("groups");
        QTest::addColumn<int>("state");
        QTest::newRow("groups") << true << 2 << true << int(NodesPageController::Groups);
        QTest::newRow("no groups: reload") << true << 2 << false << int(NodesPageController::Reload);
        QTest::newRow("plan not active") << false << 2 << true << int(NodesPageController::NoPlan);
        QTest::newRow("no subscription") << true << 0 << true << int(NodesPageController::NoPlan);
        QTest::newRow("a subscription without a plan")
            << true << 1 << true << int(NodesPageController::NoPlan);
    }
    void listState() {
        QFETCH(bool, planActive);
        QFETCH(int, subscription);
        QFETCH(bool, groups);
        QFETCH(int, state);
        makePage();
        QSignalSpy changed(page_.get(), &NodesPageController::listStateChanged);
        home_->setIsPlanActive(planActive);
        subscribe_->publishSubscription(subscription == 0   ? std::nullopt
                                        : subscription == 1 ? std::optional<SubscribeInfo>(SubscribeInfo{})
                                                            : std::optional<SubscribeInfo>(withPlan()));
        if (!groups) servers_->setGroups({});
        QCOMPARE(page_->listState(), state);
        QCOMPARE(changed.isEmpty(), state == int(NodesPageController::Groups));
    }

    void pingAllRefusals_data() {
        QTest::addColumn<PingAllState>("state");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::newRow("no groups") << PingAllState{.groups = false} << "";
        QTest::newRow("plan not active") << PingAllState{.planActive = false} << "";
        QTest::newRow("no traffic left")
            << PingAllState{.trafficLeft = false, .optimizing = true, .connected = true} << "";
        QTest::newRow("optimizing, before connected's refusal")
            << PingAllState{.optimizing = true, .connected = true} << "ping_reject_speed_test_loading";
        QTest::newRow("connected") << PingAllState{.connected = true} << "ping_test_reject_vpn_connected";
    }
    void pingAllRefusals() {
        QFETCH(PingAllState, state);
        QFETCH(QString, message);
        const auto [groups, planActive, trafficLeft, optimizing, connected] = state;
        makePage();
        if (!groups) servers_->setGroups({});
        home_->setIsPlanActive(planActive);
        home_->setHasTrafficLeft(trafficLeft);
        page_->progress()->setOptimizing(optimizing);
        app_->setConnected(connected);
        page_->onPingAllPressed();
        QCOMPARE(pingAll_, 0);
        QVERIFY(!servers_->latencyTestRunning());
        if (message.isEmpty())
            QVERIFY(messages_->all().isEmpty());
        else
            expectMessage(message, kRed);
    }

    // Otherwise one test of all groups starts, however often the button is pressed while it runs;
    // the stop ends it.
    void pingAllOnceAndStop() {
        makePage();
        page_->onPingAllPressed();
        QVERIFY(servers_->latencyTestRunning());
        page_->onPingAllPressed();
        QCOMPARE(pingAll_, 1);
        QCOMPARE(messages_->texts(), QStringList{"under_ping"});
        expectMessage(QStringLiteral("under_ping"), kGreen);

        page_->onStopPingPressed();
        QVERIFY(servers_->latencyTestStopped());
        expectMessage(QStringLiteral("stopping"), kGreen);
        QTRY_VERIFY_WITH_TIMEOUT(!servers_->latencyTestRunning(), 30000);

        messages_->clear();
        page_->onStopPingPressed(); // nothing runs: nothing
        QVERIFY(messages_->all().isEmpty());
        QVERIFY(!servers_->latencyTestStopped());
    }

    // The whole test measures every node and the page offers the sort from then on.
    void pingAllMeasuresAndOffersTheSort() {
        makePage();
        QVERIFY(!page_->sortAvailable());
        QSignalSpy sortAvailable(page_.get(), &NodesPageController::sortAvailableChanged);
        page_->onPingAllPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!servers_->latencyTestRunning(), 30000);
        QCOMPARE(servers_->nodePings().size(), 5);
        QVERIFY(page_->sortAvailable());
        QCOMPARE(sortAvailable.size(), 1);
    }

    // Sorted: c before a; restored: [a, b, c] with the selected node's name kept; both in green.
    void sortAndRestore() {
        servers_->setGroups({{"HK", {"香港 01"}}, {"JP", {"a", "b", "c"}}});
        servers_->setNodePings({{"a", 300}, {"c", 50}});
        app_->setSelectedGroupIndex(1);
        app_->setSelectedNodeIndex(0);
        test::runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(key(pref::SELECT_SERVER_NAME), QStringLiteral("a"));
        });
        makePage();
        QVERIFY(page_->sortAvailable());
        page_->onSortPressed();
        QVERIFY(page_->isSorted());
        QCOMPARE(servers_->nodesOf(QStringLiteral("JP")), (QStringList{"c", "b", "a"}));
        QCOMPARE(app_->selectedNodeIndex(), 2);
        expectMessage(QStringLiteral("nodes_sorted_by_ping"), kGreen);

        QSignalSpy rebuilt(page_.get(), &NodesPageController::rebuilt);
        page_->onSortPressed();
        QVERIFY(!page_->isSorted());
        QCOMPARE(servers_->nodesOf(QStringLiteral("JP")), (QStringList{"a", "b", "c"}));
        QCOMPARE(app_->selectedNodeIndex(), 0);
        QCOMPARE(rebuilt.size(), 1);
        expectMessage(QStringLiteral("sort_nodes_recovered"), kGreen);

        // Without traffic the sort does nothing.
        messages_->clear();
        home_->setHasTrafficLeft(false);
        page_->onSortPressed();
        QVERIFY(!page_->isSorted());
        QVERIFY(messages_->all().isEmpty());
    }

    void sortNeedsLatencies() {
        makePage();
        QVERIFY(!page_->sortAvailable());
        QSignalSpy changed(page_.get(), &NodesPageController::sortAvailableChanged);
        servers_->setNodePing(QStringLiteral("香港 01"), 30);
        QVERIFY(page_->sortAvailable());
        QCOMPARE(changed.size(), 1);
        servers_->setNodePings({});
        QVERIFY(!page_->sortAvailable());
    }

    void pingGroup_data() {
        QTest::addColumn<PingGroupRow>("row");
        QTest::newRow("runs") << PingGroupRow{.starts = true, .message = "under_ping"};
        QTest::newRow("runs during an optimization")
            << PingGroupRow{.optimizing = true, .starts = true, .message = "under_ping"};
        QTest::newRow("red when connected")
            << PingGroupRow{.connected = true, .message = "ping_test_reject_vpn_connected"};
        QTest::newRow("inert while another group is tested")
            << PingGroupRow{.connected = true, .testing = "HK"};
        QTest::newRow("inert while this group is tested") << PingGroupRow{.testing = "JP"};
        QTest::newRow("an index past the groups") << PingGroupRow{.index = 2};
        QTest::newRow("a negative index") << PingGroupRow{.index = -1};
    }
    void pingGroup() {
        QFETCH(PingGroupRow, row);
        const auto& [optimizing, connected, testing, index, starts, message] = row;
        makePage();
        page_->progress()->setOptimizing(optimizing);
        app_->setConnected(connected);
        if (!testing.isEmpty()) {
            servers_->setLatencyTestRunning(true);
            servers_->setTestingGroup(testing);
        }
        page_->onPingGroupPressed(index);
        QCOMPARE(pingGroups_, starts ? QList<int>{index} : QList<int>{});
        if (message.isEmpty())
            QVERIFY(messages_->all().isEmpty());
        else
            expectMessage(message, starts ? kGreen : kRed);
        if (starts) QCOMPARE(servers_->testingGroup(), QStringLiteral("JP"));
        if (!testing.isEmpty()) {
            servers_->setLatencyTestRunning(false);
            servers_->setTestingGroup({});
        }
    }

    void nodeRow_data() {
        QTest::addColumn<HomePhase>("phase");
        QTest::addColumn<QString>("message");
        QTest::newRow("a switch runs")
            << HomePhase{.switching = true, .checking = true} << "refuse_reason_connecting";
        QTest::newRow("servers are checked") << HomePhase{.checking = true} << "refuse_reason_loading";
        QTest::newRow("the start phase") << HomePhase{.starting = true} << "refuse_reason_loading";
        QTest::newRow("selects") << HomePhase{} << "";
    }
    void nodeRow() {
        QFETCH(HomePhase, phase);
        QFETCH(QString, message);
        const auto [switching, checking, starting] = phase;
        makePage();
        home_->setIsSwitching(switching);
        home_->setIsCheckingServers(checking);
        home_->setIsStarting(starting);
        page_->onNodeRowTapped(1, 2);
        QCOMPARE(app_->selectedGroupIndex(), 0);
        QCOMPARE(app_->selectedNodeIndex(), 0);
        if (message.isEmpty()) {
            QCOMPARE(selections_, (QList<QPair<int, int>>{{1, 2}}));
            QVERIFY(messages_->all().isEmpty());
        } else {
            QVERIFY(selections_.isEmpty());
            expectMessage(message, kRed);
        }
    }

    // Opening the 3rd and then, within 550 ms, the 4th panel leaves openPanel at 3; the list shows
    // the tap at once, and the older wait never writes.
    void panelsOpenOneAtATime() {
        makePage();
        QList<int> written;
        connect(page_.get(), &NodesPageController::openPanelChanged, this,
                [&] { written << page_->openPanel(); });
        page_->onGroupPanelExpanded(2, true);
        QCOMPARE(page_->expandedPanel(), 2);
        page_->onGroupPanelExpanded(3, true);
        QCOMPARE(page_->expandedPanel(), 3);
        QCOMPARE(page_->openPanel(), -1);
        QTRY_COMPARE(page_->openPanel(), 3);
        QTest::qWait(Clock::scaled(NodesPageController::kPanelSettle) * 3);
        QCOMPARE(page_->openPanel(), 3);
        QCOMPARE(written, QList<int>{3});
        QCOMPARE(page_->expandedPanel(), 3);

        // A tap on the panel remembered open (the list opens it again) changes nothing.
        page_->onGroupPanelExpanded(3, true);
        QTest::qWait(Clock::scaled(NodesPageController::kPanelSettle) * 3);
        QCOMPARE(written, QList<int>{3});
    }

    // Closing the open panel forgets it, so the home card's request for that group opens it again.
    void closedPanelOpensOnRequest() {
        makePage();
        page_->setOpenPanel(3);
        QCOMPARE(page_->expandedPanel(), 3);
        page_->onGroupPanelExpanded(3, false);
        QCOMPARE(page_->expandedPanel(), -1);
        QTRY_COMPARE(page_->openPanel(), -1);

        // The home card's pointer box and the tray reach the page's open panel and rebuild (the
        // composition root's asks of the connection).
        registry().put(page_.release());
        auto* page = registry().find<NodesPageController>();
        page->setOpenPanel(3);
        QCOMPARE(page->openPanel(), 3);
        QCOMPARE(page->expandedPanel(), 3);

        // A request wins over a tap still waiting.
        page->onGroupPanelExpanded(1, true);
        page->setOpenPanel(2);
        QTest::qWait(Clock::scaled(NodesPageController::kPanelSettle) * 3);
        QCOMPARE(page->openPanel(), 2);

        QSignalSpy rebuilt(page, &NodesPageController::rebuilt);
        page->rebuild();
        QCOMPARE(rebuilt.size(), 1);
        registry().remove<NodesPageController>();
        QTRY_VERIFY(!registry().isRegistered<NodesPageController>());
    }

    // The node service's loading, sorted, optimization-flag and rebuild hooks and the refresh
    // scheduler's rebuild reach the page until its close.
    void nodeServiceHooks() {
        AppControllers set;
        set.app = app_.get();
        set.subscribe = subscribe_.get();
        set.server = servers_.get();
        test::KeptNodesSteps steps(set.server);
        auto* scheduler = registry().put(new RefreshScheduler(set, nullptr, steps));
        scheduler_ = scheduler;
        makePage();
        NodeService* h = service_.get();
        emit h->nodesLoadingChanged(true);
        QVERIFY(page_->loading());
        emit h->nodesSortedChanged(true);
        QVERIFY(page_->isSorted());
        emit h->optimizingGroupsReset(4);
        QCOMPARE(page_->optimizingGroups().size(), 4);
        QSignalSpy rebuilt(page_.get(), &NodesPageController::rebuilt);
        emit h->nodesViewStale();
        QCOMPARE(rebuilt.size(), 1);
        emit scheduler->nodesViewStale();
        QCOMPARE(rebuilt.size(), 2);
        page_->onClose();
        // The close ends the run the page showed (its group flags go with it); closed, the page
        // hears neither.
        const qsizetype groupsAtClose = page_->optimizingGroups().size();
        emit h->nodesLoadingChanged(false);
        emit h->nodesSortedChanged(false);
        emit h->optimizingGroupsReset(1);
        emit h->nodesViewStale();
        emit scheduler->nodesViewStale();
        QVERIFY(page_->loading() && page_->isSorted());
        QCOMPARE(page_->optimizingGroups().size(), groupsAtClose);
        QCOMPARE(rebuilt.size(), 2);
        registry().remove<RefreshScheduler>();
        QTRY_VERIFY(!registry().isRegistered<RefreshScheduler>());
    }

    void optimizationFlagsAreBoundsChecked() {
        makePage();
        QSignalSpy changed(page_->progress(), &OptimizationProgress::optimizingGroupsChanged);
        QVERIFY(page_->progress()->setGroupOptimizing(1, true));
        QVERIFY(page_->optimizingGroups().at(1));
        QCOMPARE(page_->progress()->optimizingGroupsValue(), (QVariantList{false, true}));
        QVERIFY(!page_->progress()->setGroupOptimizing(2, true));
        QVERIFY(!page_->progress()->setGroupOptimizing(-1, true));
        QVERIFY(!page_->optimizingGroups().at(5));
        QCOMPARE(changed.size(), 1);
    }

    // The optimization button reaches the page's work with the group's index and key.
    void optimizeButtonCallsItsHook() {
        makePage();
        const QList<QPair<int, QString>>& asked = work_.optimized;
        page_->onOptimizeNodeTapped(1, QStringLiteral("JP"));
        QCOMPARE(asked, (QList<QPair<int, QString>>{{1, QStringLiteral("JP")}}));
    }

    // Wired as the root wires it, the button reaches the optimizer whose progress this controller
    // shows: its refusal, then a flow the panel follows (the group's flag, the status) and the
    // header's test refuses, and the connection sees running; the end resets the fields.
    void optimizeButtonReachesTheOptimizer() {
        makePage();
        page_->onOptimizeNodeTapped(1, QStringLiteral("JP")); // no optimizer: nothing
        QVERIFY(!page_->optimizing());

        auto* optimizer = registry().putShared(optimizer_.get());
        work_.optimizer = optimizer;
        bool release = false;
        optimizer->steps().fetchOptimizeIps = [&release](QString) -> QCoro::Task<QStringList> {
            while (!release)
                co_await Clock::sleepFor(20ms);
            co_return QStringList{};
        };
        // The connection's node work over the page's node service and this optimizer.
        NodeServiceWork home(*service_, *optimizer);
        app_->setConnected(true);
        page_->onOptimizeNodeTapped(1, QStringLiteral("JP"));
        expectMessage(QStringLiteral("speed_test_reject_vpn_connected"), kRed);
        QVERIFY(!page_->optimizing());
        app_->setConnected(false);

        QSignalSpy flags(page_->progress(), &OptimizationProgress::optimizingGroupsChanged);
        page_->onOptimizeNodeTapped(1, QStringLiteral("JP"));
        QVERIFY(page_->optimizing());
        QVERIFY(home.nodeOptimizationRunning());
        QCOMPARE(page_->progress()->optimizingGroupsValue(), (QVariantList{false, true}));
        QVERIFY(flags.size() >= 1);
        QCOMPARE(page_->progress()->optimizingGroupKey(), QStringLiteral("JP"));
        QCOMPARE(page_->progress()->statusText(), QStringLiteral("fetching_ips"));
        page_->onPingAllPressed();
        expectMessage(QStringLiteral("ping_reject_speed_test_loading"), kRed);

        release = true;
        QTRY_VERIFY(!optimizer->running());
        QVERIFY(!home.nodeOptimizationRunning());
        QVERIFY(!page_->optimizing());
        QVERIFY(!page_->optimizingGroups().any());
        QCOMPARE(page_->progress()->countdown(), 60);
        registry().remove<NodeOptimizer>();
        QTRY_VERIFY(!registry().isRegistered<NodeOptimizer>());
    }

    void subscribePlanOpensThePlansTab() {
        makePage();
        page_->onSubscribePlanTapped();
        QCOMPARE(tabs_, QList<int>{2});
    }

    // The tour: armed at the start while FIRST_TIME_OPEN_NODES is due; shown 500 ms after the tab
    // view came to rest on the nodes tab; its last step stores that it was shown.
    void tourOnTheNodesTab() {
        makePage();
        QVERIFY(page_->tourArmed());
        QSignalSpy requested(page_.get(), &NodesPageController::tourRequested);
        frame_->tabs.changing = true;
        frame_->select(1);
        QTRY_VERIFY(app_->tourPending());
        QTest::qWait(Clock::scaled(1000ms));
        QCOMPARE(requested.size(), 0);
        frame_->tabs.changing = false;
        QTRY_COMPARE(requested.size(), 1);
        QVERIFY(app_->tourPending());

        QCOMPARE(page_->tourButtonKey(100), QStringLiteral("next"));
        QVERIFY(!app_->tourPending());
        QCOMPARE(page_->tourButtonKey(101), QStringLiteral("next"));
        QCOMPARE(page_->openPanel(), 0);
        QCOMPARE(page_->tourButtonKey(102), QStringLiteral("next"));
        QVERIFY(prefBool(key(pref::FIRST_TIME_OPEN_NODES)).value_or(true));
        QCOMPARE(page_->tourButtonKey(103), QStringLiteral("finish"));
        QTRY_COMPARE(prefBool(key(pref::FIRST_TIME_OPEN_NODES)), std::optional<bool>(false));

        // Not offered again.
        app_->setTourPending(true);
        frame_->select(0);
        frame_->select(1);
        QTRY_VERIFY(!app_->tourPending());
        QTest::qWait(Clock::scaled(1000ms));
        QCOMPARE(requested.size(), 1);
    }

    void tourCheck_data() {
        QTest::addColumn<TourCheckRow>("row");
        QTest::newRow("another tab") << TourCheckRow{.tab = 0};
        QTest::newRow("no groups") << TourCheckRow{.groups = false};
        QTest::newRow("plan not active") << TourCheckRow{.planActive = false};
        QTest::newRow("the user moved on") << TourCheckRow{.leaves = true};
    }
    void tourCheck() {
        QFETCH(TourCheckRow, row);
        const auto& [tab, groups, planActive, leaves] = row;
        makePage();
        if (!groups) servers_->setGroups({});
        home_->setIsPlanActive(planActive);
        QSignalSpy requested(page_.get(), &NodesPageController::tourRequested);
        frame_->tabs.changing = leaves;
        frame_->select(tab);
        if (leaves) {
            QTRY_VERIFY(app_->tourPending());
            frame_->tab = 2; // the view settles elsewhere
            frame_->tabs.changing = false;
        }
        QTRY_VERIFY(!app_->tourPending());
        QTest::qWait(Clock::scaled(1000ms));
        QCOMPARE(requested.size(), 0);
    }

    void tourNotDue() {
        test::runTask(
            []() -> QCoro::Task<> { co_await setPreference(key(pref::FIRST_TIME_OPEN_NODES), false); });
        makePage();
        QVERIFY(!page_->tourArmed());
        QCOMPARE(NodesPageController::tourSteps().size(), 4);
        QCOMPARE(NodesPageController::tourSteps().first().toMap().value("target").toString(),
                 QStringLiteral("pingAllButton"));
    }
};

QTEST_GUILESS_MAIN(TestNodesPageController)
#include "test_nodes_page_controller.moc"
