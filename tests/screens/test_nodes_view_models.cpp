// The nodes tab's two list models: the group panels and the node rows, over the node service's
// models, with the display roles their rules decide; each change updates only the roles that
// follow from it.
#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "screens/nodes/NodesPageController.h"
#include "screens/nodes/NodesViewModels.h"
#include "screens/nodes/NodesViewRules.h"
#include "support/ScriptedProbe.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kivo;

namespace {

// Returns the roles list of the i-th recorded dataChanged emission; argument 2 is the roles, after
// the top-left and bottom-right indexes.
QList<int> rolesOf(const QSignalSpy& spy, int i) {
    return spy.at(i).at(2).value<QList<int>>();
}

// Reads one cell under a role, always from column 0, since both models under test are lists.
QVariant at(const QAbstractItemModel& model, int row, int role) {
    return model.data(model.index(row, 0), role);
}

} // namespace

// Qt Test runs init before and cleanup after each private slot, so each test starts from the same
// two groups and a new page.
class TestNodesViewModels : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<SubscribeController> subscribe_;
    // The models read the page only; its work is never asked.
    IdleNodesPageWork work_;
    std::unique_ptr<OptimizationProgress> progress_;
    // Built last in init from raw pointers to the other controllers, so it is also the first to go
    // in cleanup.
    std::unique_ptr<NodesPageController> page_;

private slots:
    // HK gets two nodes and JP gets three; the page's targets fill only app, servers, subscribe
    // and progress, and the rest stay null.
    void init() {
        servers_ = std::make_unique<ServerController>();
        app_ = std::make_unique<AppController>();
        subscribe_ = std::make_unique<SubscribeController>();
        progress_ = std::make_unique<OptimizationProgress>();
        // The Targets fields are positional, so each null keeps its slot, and the order must match
        // the struct.
        page_ = std::make_unique<NodesPageController>(
            NodesPageController::Targets{app_.get(), servers_.get(), subscribe_.get(), nullptr, nullptr,
                                         progress_.get(), nullptr, nullptr, nullptr},
            work_);
        servers_->setGroups(
            {{"HK", {"香港 01", "香港 optimized_node"}}, {"JP", {"日本 01", "日本 02", "日本 03"}}});
        progress_->setOptimizingGroups(GroupFlags(2));
    }
    void cleanup() {
        // The page goes first because it holds pointers to the other controllers.
        page_.reset();
        progress_.reset();
        subscribe_.reset();
        app_.reset();
        servers_.reset();
    }

    // Covers each display role of the group panels and checks that a change updates only the roles
    // that follow from it.
    void groupPanels() {
        GroupPanelModel model;
        // In QtTest mode, any model inconsistency seen during the checks below fails this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers_.get());
        model.setApp(app_.get());
        model.setPage(page_.get());
        model.setProgress(progress_.get());
        // One panel per group. The title pairs the key with its node count, so HK, with two nodes,
        // reads HK(2).
        QCOMPARE(model.rowCount(), 2);
        // No translation table: a key stands for itself.
        QCOMPARE(at(model, 0, GroupPanelModel::TitleRole).toString(), QStringLiteral("HK(2)"));
        // The source's own roles pass through the panel model unchanged.
        QCOMPARE(at(model, 1, NodeGroupModel::KeyRole).toString(), QStringLiteral("JP"));
        // The flag path is built from the key in lower case.
        QVERIFY(at(model, 0, GroupPanelModel::FlagSourceRole).toString().endsWith("/icons/flags/png/hk.png"));
        QCOMPARE(at(model, 0, GroupPanelModel::GroupColorRole).value<QColor>().rgba(), QRgb(0xFF008000));
        // With no ping reported yet, the average text stays empty.
        QCOMPARE(at(model, 0, GroupPanelModel::AverageTextRole).toString(), QString());
        QCOMPARE(at(model, 0, GroupPanelModel::BadgeRole).toInt(), int(GroupBadge::HasOptimizedNode));
        QCOMPARE(at(model, 1, GroupPanelModel::BadgeRole).toInt(), int(GroupBadge::None));
        // The selection starts on HK's first node, so only HK shows a name.
        QCOMPARE(at(model, 0, GroupPanelModel::SelectedNameRole).toString(), QStringLiteral("香港 01"));
        QCOMPARE(at(model, 1, GroupPanelModel::SelectedNameRole).toString(), QString());
        QCOMPARE(at(model, 1, GroupPanelModel::OptimizationStatusRole).toString(),
                 QStringLiteral("node_optimization"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Only JP's ping changes, so HK's row must not be touched.
        servers_->setGroupPing("JP", 401);
        // The source's average role, then this model's colour and text.
        QCOMPARE(changed.size(), 2);
        // The first emission is forwarded from the source and carries its single role.
        QCOMPARE(rolesOf(changed, 0), QList<int>{NodeGroupModel::AveragePingRole});
        QCOMPARE(rolesOf(changed, 1),
                 (QList<int>{GroupPanelModel::GroupColorRole, GroupPanelModel::AverageTextRole}));
        // With a 401 ms average, JP's colour changes.
        QCOMPARE(at(model, 1, GroupPanelModel::GroupColorRole).value<QColor>().rgba(), QRgb(0xFFFF8C00));
        QCOMPARE(at(model, 1, GroupPanelModel::AverageTextRole).toString(), QStringLiteral("401ms"));

        // The test's progress on the tested group only.
        servers_->setLatencyTestRunning(true);
        servers_->setTestingGroup("JP");
        servers_->setTestProgress(2);
        // The count is shown against JP's node count, 3, so progress 2 reads "2/3".
        QCOMPARE(at(model, 1, GroupPanelModel::ProgressTextRole).toString(), QStringLiteral("2/3"));
        // HK is not the tested group, so its text stays empty while the test runs.
        QCOMPARE(at(model, 0, GroupPanelModel::ProgressTextRole).toString(), QString());
        servers_->setLatencyTestRunning(false);
        // Stopping the test clears the text, even though the testing group is still JP.
        QCOMPARE(at(model, 1, GroupPanelModel::ProgressTextRole).toString(), QString());

        // The selection moves to JP's third node.
        app_->setSelectedGroupIndex(1);
        // Group 1, node 2 is JP's third node.
        app_->setSelectedNodeIndex(2);
        QCOMPARE(at(model, 1, GroupPanelModel::SelectedNameRole).toString(), QStringLiteral("日本 03"));
        // The name follows the selected group only, so HK's panel is now empty.
        QCOMPARE(at(model, 0, GroupPanelModel::SelectedNameRole).toString(), QString());
        // Index 7 is past JP's three nodes, which gives the placeholder "--".
        app_->setSelectedNodeIndex(7);
        QCOMPARE(at(model, 1, GroupPanelModel::SelectedNameRole).toString(), QStringLiteral("--"));

        // The optimization of JP: badge, spinner and status follow the optimizer's progress.
        changed.clear();
        // Only JP's optimizing flag changes: one emission, which includes the badge.
        progress_->setGroupOptimizing(1, true);
        QCOMPARE(changed.size(), 1);
        QVERIFY(rolesOf(changed, 0).contains(GroupPanelModel::BadgeRole));
        QCOMPARE(at(model, 1, GroupPanelModel::BadgeRole).toInt(), int(GroupBadge::Optimizing));
        QVERIFY(at(model, 1, GroupPanelModel::GroupOptimizingRole).toBool());
        progress_->setOptimizing(true);
        progress_->setStatusText(QStringLiteral("node_selecting"));
        progress_->setCandidateTotal(10);
        progress_->setCandidateDone(3);
        progress_->setBaselineMBps(5.0);
        // The status joins the text with done/total and the baseline rate. 5.0 MBps times 8 gives
        // 40.00 Mbps, with two decimals.
        QCOMPARE(at(model, 1, GroupPanelModel::OptimizationStatusRole).toString(),
                 QStringLiteral("node_selecting(3/10) - 40.00Mbps"));
        // The cancel hint is shown only on the group being optimized.
        QVERIFY(at(model, 1, GroupPanelModel::CancelHintRole).toBool());
        QVERIFY(!at(model, 0, GroupPanelModel::CancelHintRole).toBool());
        progress_->setSpeedTestRunning(true);
        progress_->setCountdown(42);
        // The countdown is wrapped in parentheses while the speed test runs.
        QCOMPARE(at(model, 1, GroupPanelModel::OptimizationCountdownRole).toString(), QStringLiteral("(42)"));
        progress_->setCancelRequested(true);
        // A pending cancel replaces the whole status with "canceling".
        QCOMPARE(at(model, 1, GroupPanelModel::OptimizationStatusRole).toString(),
                 QStringLiteral("canceling"));

        // A regrouping with other keys republishes the list.
        servers_->setGroups({{"US", {"美国 01"}}});
        // New keys replace the rows, so HK and JP are gone and US is the only row.
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(at(model, 0, GroupPanelModel::FlagSourceRole).toString().endsWith("/icons/flags/png/us.png"));
        // A code the flag set lacks has no image.
        QCOMPARE(GroupPanelModel::flagUrl(QStringLiteral("ZZ")), QUrl());
        // A three-letter code also gives an empty url, even though hk.png exists.
        QCOMPARE(GroupPanelModel::flagUrl(QStringLiteral("HKG")), QUrl());
    }

    // Covers the node rows of one group, their latency chip and the speed line of the optimized
    // node.
    void nodeRows() {
        NodeRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServers(servers_.get());
        model.setApp(app_.get());
        model.setProgress(progress_.get());
        // The rows come from the named group only, so HK's two nodes.
        model.setGroup(QStringLiteral("HK"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(at(model, 0, NodeRowModel::TitleRole).toString(), QStringLiteral("香港 01"));
        // A node with no ping yet has no chip.
        QVERIFY(!at(model, 0, NodeRowModel::ChipShownRole).toBool());
        // The selection role passes through from the node model, since HK's first node is selected
        // at start.
        QVERIFY(at(model, 0, GroupNodeModel::SelectedRole).toBool());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        servers_->setNodePing(QStringLiteral("香港 01"), 201);
        // One row: the source's latency role and this model's chip roles.
        QCOMPARE(changed.size(), 2);
        // The forwarded emission touches row 0 alone.
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 0);
        QVERIFY(rolesOf(changed, 1).contains(NodeRowModel::ChipColorRole));
        QVERIFY(!rolesOf(changed, 1).contains(NodeRowModel::TitleRole));
        QVERIFY(at(model, 0, NodeRowModel::ChipShownRole).toBool());
        // At 201 ms the chip gets its colour, and the text is the value plus "ms".
        QCOMPARE(at(model, 0, NodeRowModel::ChipColorRole).value<QColor>().rgba(), QRgb(0xFFCCCC00));
        QCOMPARE(at(model, 0, NodeRowModel::ChipTextRole).toString(), QStringLiteral("201ms"));
        QVERIFY(at(model, 0, NodeRowModel::ChipIconRole).toBool());
        servers_->setNodePing(QStringLiteral("香港 01"), 99999);
        // A ping of 99999 shows a maintenance text in place of a number, and hides the icon.
        QCOMPARE(at(model, 0, NodeRowModel::ChipTextRole).toString(), QStringLiteral("under_maintenance"));
        QVERIFY(!at(model, 0, NodeRowModel::ChipIconRole).toBool());

        // The optimized node's speed line comes with the progress's records.
        QCOMPARE(at(model, 1, NodeRowModel::SpeedLineRole).toString(), QString());
        changed.clear();
        // The records are keyed by group, so only HK's optimized row is affected.
        progress_->setOptimizeRecords(Json::parse(
            R"({"HK":{"speed_Mbps":"80.00","time":"2024-05-01 10:00:00","basic_speed":"40.00"}})"));
        QCOMPARE(changed.size(), 1);
        // Only the speed line changes, so one emission with that single role.
        QCOMPARE(rolesOf(changed, 0), QList<int>{NodeRowModel::SpeedLineRole});
        QCOMPARE(at(model, 1, NodeRowModel::SpeedLineRole).toString(),
                 QStringLiteral(
                     "node_speed 80.00 Mbps | basic_speed 88.00 Mbps\nlast_update 2024-05-01 10:00:00"));
        // Once it has a latency it shows the chip instead.
        servers_->setNodePing(QStringLiteral("香港 optimized_node"), 30);
        // A ping on the optimized node hides its speed line.
        QCOMPARE(at(model, 1, NodeRowModel::SpeedLineRole).toString(), QString());
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestNodesViewModels)
#include "test_nodes_view_models.moc"
