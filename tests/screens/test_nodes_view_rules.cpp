// What the nodes tab shows, decided in C++: the latency chip, the group colour and header lines,
// the optimization button's texts, the speed line of an optimized node, the flag image and the
// sort by latency with its way back.
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "screens/LatencyChip.h"
#include "screens/nodes/NodeSort.h"
#include "screens/nodes/NodesViewRules.h"
#include "support/TestEnv.h"

#include <QTest>

using namespace kivo;

namespace {

// Turns the test tables' -1 into "no latency" and keeps any other value, so 0 stays a real reading
// of 0ms.
std::optional<int> ms(int v) {
    return v < 0 ? std::nullopt : std::optional<int>(v);
}

// Each comma part is split at its first "=", with the name before it and the number after it; an
// empty text gives an empty hash, so no node has a latency, and a repeated name keeps its last
// value.
QHash<QString, int> pingsOf(const QString& text) {
    // "a=300,c=50": the nodes that have a latency.
    QHash<QString, int> pings;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        pings.insert(part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1).toInt());
    return pings;
}

// The expected status texts below reuse these words, so each row shows which word
// optimizationStatus picked: the first when idle, the second when cancelling, the third when
// picking candidates.
const OptimizationWords kWords{QStringLiteral("node_optimization"), QStringLiteral("canceling"),
                               QStringLiteral("node_selecting")};
// The first word marks an optimized node by its name; the other three label the parts of the speed
// line, as the expected lines in speedLine_data show.
const SpeedLineWords kSpeedWords{QStringLiteral("⚡OptimizedNode"), QStringLiteral("Speed"),
                                 QStringLiteral("Baseline"), QStringLiteral("Updated")};

} // namespace

// Each slot named x_data adds rows that the slot x reads back with QFETCH, so every row runs as
// its own case under the row's name.
class TestNodesViewRules : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of each band edge: up to 200 is green, 201 to 400 yellow, 401 to
    // 1000 orange, and past 1000 the chip turns grey, shows the maintenance word instead of a
    // number and drops the signal icon.
    void latencyChip_data() {
        QTest::addColumn<int>("latency"); // -1: none recorded
        QTest::addColumn<bool>("shown");
        QTest::addColumn<uint>("color");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        QTest::newRow("none") << -1 << false << 0u << "" << false;
        QTest::newRow("1") << 1 << true << 0xFF008000u << "1ms" << true;
        QTest::newRow("200") << 200 << true << 0xFF008000u << "200ms" << true;
        QTest::newRow("201") << 201 << true << 0xFFCCCC00u << "201ms" << true;
        QTest::newRow("400") << 400 << true << 0xFFCCCC00u << "400ms" << true;
        QTest::newRow("401") << 401 << true << 0xFFFF8C00u << "401ms" << true;
        QTest::newRow("1000") << 1000 << true << 0xFFFF8C00u << "1000ms" << true;
        QTest::newRow("1001") << 1001 << true << 0xFF9E9E9Eu << "under_maintenance" << false;
        QTest::newRow("99999") << 99999 << true << 0xFF9E9E9Eu << "under_maintenance" << false;
    }
    // A hidden chip's colour, text and icon are not checked, so a "none" row needs no real values
    // there.
    void latencyChip() {
        QFETCH(int, latency);
        QFETCH(bool, shown);
        const LatencyChip chip = kivo::latencyChip(ms(latency));
        QCOMPARE(chip.shown, shown);
        if (!shown) return;
        QFETCH(uint, color);
        QFETCH(QString, text);
        QFETCH(bool, icon);
        QCOMPARE(chip.color.rgba(), QRgb(color));
        QCOMPARE(chip.text, text);
        QCOMPARE(chip.signalIcon, icon);
    }

    // The group bands end at 200 and 400 like the chip's, but the middle colour is a darker yellow
    // than the chip's, and no average at all counts as green.
    void groupColor_data() {
        QTest::addColumn<int>("average");
        QTest::addColumn<uint>("color");
        QTest::newRow("none") << -1 << 0xFF008000u;
        QTest::newRow("200") << 200 << 0xFF008000u;
        QTest::newRow("201") << 201 << 0xFF999900u;
        QTest::newRow("400") << 400 << 0xFF999900u;
        QTest::newRow("401") << 401 << 0xFFFF8C00u;
        // No maintenance state for a group.
        QTest::newRow("99999") << 99999 << 0xFFFF8C00u;
    }
    void groupColor() {
        QFETCH(int, average);
        QFETCH(uint, color);
        QCOMPARE(groupAverageColor(ms(average)).rgba(), QRgb(color));
    }

    // The flag path lower-cases the region code, the title appends the node count in parentheses,
    // an absent average gives an empty text rather than "ms", and progress reads done/total.
    void headerLines() {
        QCOMPARE(groupFlagPath(QStringLiteral("HK")), QStringLiteral("icons/flags/png/hk.png"));
        QCOMPARE(groupTitle(QStringLiteral("香港"), 3), QStringLiteral("香港(3)"));
        QCOMPARE(averageText(45), QStringLiteral("45ms"));
        QCOMPARE(averageText(std::nullopt), QString());
        QCOMPARE(progressText(3, 10), QStringLiteral("3/10"));
    }

    // With HK at index 0 and JP at index 1, a name comes back only when the panel is the selected
    // group and the node index falls inside that group's list.
    void selectedName_data() {
        QTest::addColumn<int>("selectedGroup");
        QTest::addColumn<int>("selectedNode");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::newRow("the selected group") << 1 << 1 << 1 << "日本 02";
        QTest::newRow("another group") << 1 << 1 << 0 << "";
        QTest::newRow("node past the end") << 1 << 2 << 1 << "";
        QTest::newRow("negative node") << 1 << -1 << 1 << "";
        QTest::newRow("group past the end") << 2 << 0 << 2 << "";
    }
    void selectedName() {
        QFETCH(int, selectedGroup);
        QFETCH(int, selectedNode);
        QFETCH(int, panel);
        QFETCH(QString, name);
        const NodeGroupMap groups{{"HK", {"香港 01"}}, {"JP", {"日本 01", "日本 02"}}};
        const auto found = selectedNodeName(groups, selectedGroup, selectedNode, panel);
        QCOMPARE(found.value_or(QString()), name);
        // An empty group map finds nothing even for the indices 0, 0, 0.
        QVERIFY(!selectedNodeName({}, 0, 0, 0));
    }

    // The flags column gives the flag list's length (-1 for no list), optimizing is the one index
    // set to true (-1 for none), and every row asks about group 1.
    void badge_data() {
        QTest::addColumn<int>("flags"); // -1: no flags yet
        QTest::addColumn<int>("optimizing");
        QTest::addColumn<bool>("hasOptimized");
        QTest::addColumn<int>("badge");
        QTest::newRow("optimizing") << 3 << 1 << true << int(GroupBadge::Optimizing);
        QTest::newRow("has an optimized node") << 3 << -1 << true << int(GroupBadge::HasOptimizedNode);
        QTest::newRow("another group optimizing") << 3 << 0 << true << int(GroupBadge::HasOptimizedNode);
        QTest::newRow("plain") << 3 << -1 << false << int(GroupBadge::None);
        QTest::newRow("no flags yet") << -1 << -1 << true << int(GroupBadge::None);
        // A flag list shorter than the groups (a regrouping on its way) reads false past its end.
        QTest::newRow("flags too short") << 1 << -1 << true << int(GroupBadge::HasOptimizedNode);
    }
    void badge() {
        QFETCH(int, flags);
        QFETCH(int, optimizing);
        QFETCH(bool, hasOptimized);
        QFETCH(int, badge);
        // For -1 the sized list is swapped for a default-built one, so the "no flags yet" row gets
        // no list at all rather than one of length 0.
        GroupFlags f(qMax(0, flags));
        if (flags < 0) f = GroupFlags();
        if (optimizing >= 0) f.set(optimizing, true);
        // Optimizing wins only when group 1's own flag is set; a set flag at index 0 still leaves
        // group 1 with HasOptimizedNode when it has an optimized node.
        QCOMPARE(int(groupBadge(f, 1, hasOptimized)), badge);
    }

    // A name counts as optimized when it holds the marker word; an empty marker matches no name,
    // so a missing word never marks every node.
    void optimizedNodes() {
        const QString word = QStringLiteral("⚡OptimizedNode");
        QVERIFY(isOptimizedNode(QStringLiteral("香港 ⚡OptimizedNode"), word));
        QVERIFY(!isOptimizedNode(QStringLiteral("香港 01"), word));
        QVERIFY(!isOptimizedNode(QStringLiteral("香港 01"), QString()));
        QVERIFY(hasOptimizedNode({QStringLiteral("香港 01"), QStringLiteral("香港 ⚡OptimizedNode")}, word));
        QVERIFY(!hasOptimizedNode({QStringLiteral("香港 01")}, word));
    }

    // When the group is not optimizing, the idle word shows whatever the status; a cancel request
    // shows the cancel word; the picking status gets the progress and the baseline, where 5.0 MB/s
    // becomes 40.00Mbps (5 × 8); any other status shows as it is.
    void optimizationStatus_data() {
        QTest::addColumn<bool>("groupOptimizing");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("idle") << false << false << "speed_testing"
                              << "node_optimization";
        QTest::newRow("cancelling") << true << true << "node_selecting"
                                    << "canceling";
        QTest::newRow("picking: progress and baseline in Mbit/s") << true << false << "node_selecting"
                                                                  << "node_selecting(3/10) - 40.00Mbps";
        QTest::newRow("another step") << true << false << "delay_testing"
                                      << "delay_testing";
    }
    // optimizing, the 3 of 10 candidates and the baseline are the same in every row, so only the
    // three columns decide the text.
    void optimizationStatus() {
        QFETCH(bool, groupOptimizing);
        QFETCH(bool, cancel);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        OptimizationView view;
        view.groupOptimizing = groupOptimizing;
        view.optimizing = true;
        view.cancelRequested = cancel;
        view.statusText = status;
        view.candidateDone = 3;
        view.candidateTotal = 10;
        view.baselineMBps = 5.0;
        QCOMPARE(kivo::optimizationStatus(view, kWords), shown);
    }

    // The countdown "(42)" needs both groupOptimizing and speedTestRunning, and the cancel hint
    // needs groupOptimizing and optimizing; each step below switches one flag and checks both
    // results.
    void optimizationCountdownAndHint() {
        OptimizationView view;
        view.countdown = 42;
        view.speedTestRunning = true;
        view.optimizing = true;
        QCOMPARE(optimizationCountdown(view), QString());
        QVERIFY(!optimizationCancelHint(view));
        view.groupOptimizing = true;
        QCOMPARE(optimizationCountdown(view), QStringLiteral("(42)"));
        QVERIFY(optimizationCancelHint(view));
        view.speedTestRunning = false;
        QCOMPARE(optimizationCountdown(view), QString());
        view.optimizing = false;
        QVERIFY(!optimizationCancelHint(view));
    }

    // A baseline under the speed shows as the speed × 1.1 (80 → 88.00), a baseline of 40 over a
    // speed of 30 shows as recorded, and a missing one shows "--"; there is no line for a tagged
    // server, a node with a latency, a name without the marker, or a record without a speed.
    void speedLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasServer");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("hasLatency");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("line"); // empty: no line
        const QString opt = QStringLiteral("香港 ⚡OptimizedNode");
        const QString full =
            QStringLiteral(R"({"speed_Mbps":"80.00","time":"2024-05-01 10:00:00","basic_speed":"40.00"})");
        QTest::newRow("baseline below the speed: speed × 1.1")
            << opt << false << QStringList() << false << full
            << "Speed 80.00 Mbps | Baseline 88.00 Mbps\nUpdated 2024-05-01 10:00:00";
        QTest::newRow("no baseline: --")
            << opt << false << QStringList() << false << R"({"speed_Mbps":"80.00","time":"t"})"
            << "Speed 80.00 Mbps | Baseline -- Mbps\nUpdated t";
        QTest::newRow("baseline above the speed: as recorded")
            << opt << false << QStringList() << false
            << R"({"speed_Mbps":"30.00","time":"t","basic_speed":"40.00"})"
            << "Speed 30.00 Mbps | Baseline 40.00 Mbps\nUpdated t";
        QTest::newRow("a record without tags")
            << opt << true << QStringList() << false << full
            << "Speed 80.00 Mbps | Baseline 88.00 Mbps\nUpdated 2024-05-01 10:00:00";
        QTest::newRow("a tagged record") << opt << true << QStringList{"流媒体"} << false << full << "";
        QTest::newRow("a latency") << opt << false << QStringList() << true << full << "";
        QTest::newRow("not optimized") << "香港 01" << false << QStringList() << false << full << "";
        QTest::newRow("no speed in the record") << opt << false << QStringList() << false << R"({"time":"t"})"
                                                << "";
        QTest::newRow("no record") << opt << false << QStringList() << false << "{}"
                                   << "";
    }
    // The server is left empty unless the row asks for one, so the untagged-record row and the
    // no-server rows both cover the case with no tags.
    void speedLine() {
        QFETCH(QString, name);
        QFETCH(bool, hasServer);
        QFETCH(QStringList, tags);
        QFETCH(bool, hasLatency);
        QFETCH(QString, record);
        QFETCH(QString, line);
        std::optional<ServerInfo> server;
        if (hasServer) {
            server = ServerInfo{};
            server->name = name;
            server->tags = tags;
        }
        QCOMPARE(nodeSpeedLine(name, server, hasLatency, Json::parse(record.toStdString()), kSpeedWords),
                 line);
    }

    // Nodes without a latency stay in their slots, and the measured ones fill the remaining slots
    // in rising order. In the first row, a=300 and c=50 share slots 0 and 2, so the list becomes
    // c, b, a. In the last row, 99999 is just the largest number and lands in the last measured
    // slot.
    void sortByLatency_data() {
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QString>("pings");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("a node without a latency keeps its slot")
            << QStringList{"a", "b", "c"} << "a=300,c=50" << QStringList{"c", "b", "a"};
        QTest::newRow("none measured") << QStringList{"a", "b"} << "" << QStringList{"a", "b"};
        QTest::newRow("ties keep their order")
            << QStringList{"a", "b", "c", "d"} << "a=50,b=20,c=50,d=20" << QStringList{"b", "d", "a", "c"};
        QTest::newRow("unreachable last") << QStringList{"a", "x", "b", "y", "c"} << "a=99999,b=10,c=500"
                                          << QStringList{"b", "x", "c", "y", "a"};
    }
    void sortByLatency() {
        QFETCH(QStringList, nodes);
        QFETCH(QString, pings);
        QFETCH(QStringList, sorted);
        QCOMPARE(kivo::sortByLatency(nodes, pingsOf(pings)), sorted);
    }

    // A lower latency sorts first, and a pair where either node has no latency compares equal,
    // which is what lets unmeasured nodes keep their slots.
    void compare() {
        const auto pings = pingsOf(QStringLiteral("a=300,c=50"));
        QVERIFY(compareByNodeLatency(pings, QStringLiteral("c"), QStringLiteral("a")) < 0);
        QVERIFY(compareByNodeLatency(pings, QStringLiteral("a"), QStringLiteral("c")) > 0);
        QCOMPARE(compareByNodeLatency(pings, QStringLiteral("a"), QStringLiteral("b")), 0);
        QCOMPARE(compareByNodeLatency(pings, QStringLiteral("b"), QStringLiteral("c")), 0);
    }

    // Sorted: c before a; restored: [a, b, c]; the selected node keeps its name both ways.
    void sortAndRestoreKeepTheSelection() {
        test::TestDataDir data;
        // The stored selected name is set to "a" before the controllers exist, so the sort has a
        // name to follow.
        test::runTask([]() -> QCoro::Task<> {
            co_await getPreferenceStore();
            co_await setStringPreference(QString::fromLatin1(pref::SELECT_SERVER_NAME), QStringLiteral("a"));
        });
        ServerController servers;
        AppController app;
        // JP is group 1; with "a" at index 0 selected, sorting to c, b, a moves the selection to
        // index 2, where "a" now is.
        servers.setGroups({{"HK", {"h"}}, {"JP", {"a", "b", "c"}}});
        servers.setNodePings(pingsOf(QStringLiteral("a=300,c=50")));
        app.setSelectedGroupIndex(1);
        app.setSelectedNodeIndex(0);

        // After the sort, groupsCopy still reports JP as a, b, c, the order that the way back
        // returns to.
        sortGroupsAndRestoreSelection(servers, app);
        QCOMPARE(servers.nodesOf(QStringLiteral("JP")), (QStringList{"c", "b", "a"}));
        QCOMPARE(app.selectedNodeIndex(), 2);
        QCOMPARE(servers.groupsCopy().size(), std::size_t(2));
        QCOMPARE(servers.groupsCopy()[1].second, (QStringList{"a", "b", "c"}));

        // The user selects c while sorted; the way back keeps c.
        app.setSelectedNodeIndex(0);
        // Index 0 in the sorted list is c, and after the restore c sits at index 2, so the
        // selection follows the name and not the index.
        restoreUnsortedOrder(servers, app);
        QCOMPARE(servers.nodesOf(QStringLiteral("JP")), (QStringList{"a", "b", "c"}));
        QCOMPARE(app.selectedNodeIndex(), 2);
    }

    // A stored name that no node in the group has sends the selection to index 0 instead of
    // leaving it at 2.
    void sortWithAStoredNameNotInTheGroup() {
        test::TestDataDir data;
        test::runTask([]() -> QCoro::Task<> {
            co_await getPreferenceStore();
            co_await setStringPreference(QString::fromLatin1(pref::SELECT_SERVER_NAME),
                                         QStringLiteral("gone"));
        });
        ServerController servers;
        AppController app;
        servers.setGroups({{"JP", {"a", "b", "c"}}});
        servers.setNodePings(pingsOf(QStringLiteral("a=300,c=50")));
        app.setSelectedNodeIndex(2);
        sortGroupsAndRestoreSelection(servers, app);
        QCOMPARE(app.selectedNodeIndex(), 0);
    }

    // A regrouping since the sort emptied the kept groups: the way back leaves the groups alone
    // instead of emptying the list.
    void restoreWithoutKeptGroups() {
        // No sort ran before this restore, so there are no kept groups; the list and the selected
        // index must both stay as they were set.
        ServerController servers;
        AppController app;
        servers.setGroups({{"JP", {"a", "b"}}});
        app.setSelectedNodeIndex(1);
        restoreUnsortedOrder(servers, app);
        QCOMPARE(servers.nodesOf(QStringLiteral("JP")), (QStringList{"a", "b"}));
        QCOMPARE(app.selectedNodeIndex(), 1);
    }
};

// The test runs with a core application and no GUI, and the .moc include gives the Q_OBJECT class,
// declared in this .cpp, its meta-object code.
QTEST_GUILESS_MAIN(TestNodesViewRules)
#include "test_nodes_view_rules.moc"
