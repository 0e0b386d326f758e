// The nodes tab's page loaded offscreen with its controller: the skeleton, the list's three
// states, the header's buttons, a group panel opened by a tap with its flag, rows, chips and
// optimization button, the help sheet and the tour. Texts are translation keys (no table).
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/ShellSeams.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace kivo;
using kivo::test::QmlDriver;
using namespace std::chrono_literals;

namespace {

// One AppServices is shared by every case in the run. initTestCase creates it and cleanupTestCase
// destroys it, and makePage exposes it to each new engine, so makePage only works between those
// two slots.
std::unique_ptr<AppServices>& servicesSlot() {
    static std::unique_ptr<AppServices> slot;
    return slot;
}

// Turns a preference name constant into the QString that prefBool takes, as the tour case uses it.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// A subscription with plan id 1 and a default plan. The controller tests show that no
// subscription, or one without a plan, yields NoPlan, so init publishes this one to keep the
// subscription from forcing that state.
SubscribeInfo withPlan() {
    SubscribeInfo info;
    info.plan_id = 1;
    info.plan = PlanInfo{};
    return info;
}

} // namespace

// Each case gets fresh controllers from init. makePage wires them into a NodesPageController and a
// QML window, and cleanup takes them down again.
class TestNodesPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDataDir> data_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<ServerController> servers_;
    std::unique_ptr<SubscribeController> subscribe_;
    std::unique_ptr<HomeFlags> home_;
    std::unique_ptr<OptimizationProgress> progress_;
    std::unique_ptr<NodesPageController> page_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;

    // Counts and records of the Work calls. The fixture object lives across cases, so init resets
    // them each time.
    int pingAll_ = 0;
    int loads_ = 0;
    QList<QPair<int, int>> selections_;
    QList<QPair<int, QString>> optimized_;

    // The page's work, recorded.
    class Work : public NodesPageWork {
    public:
        explicit Work(TestNodesPage& test)
            : t(test) {}
        // Counts the call and finishes at once, ignoring the force flag. Because nothing is
        // awaited, noGroups can read the count right after its click.
        QCoro::Task<> loadNodes(bool) override {
            ++t.loads_;
            co_return;
        }
        QCoro::Task<> pingAllGroups() override {
            ++t.pingAll_;
            co_return;
        }
        QCoro::Task<> pingGroupNodes(int) override { co_return; }
        // Records (group, node) pairs so groupPanels can check which row tap reached the
        // controller.
        void selectNode(int g, int n) override { t.selections_ << qMakePair(g, n); }
        QCoro::Task<> switchTab(int) override { co_return; }
        void optimizeGroup(int i, const QString& k) override { t.optimized_ << qMakePair(i, k); }

    private:
        TestNodesPage& t;
    };
    // A single Work for the whole test object, handed by reference to each page that makePage
    // builds.
    Work work_{*this};

    // False (with the reason logged) when the page did not build.
    bool makePage(bool start = true) {
        // The null targets are the tab frame, the node service, the refresh scheduler and the last
        // slot. With no frame the tour never starts from a tab change, so the tour case emits
        // tourRequested itself.
        page_ = std::make_unique<NodesPageController>(
            NodesPageController::Targets{app_.get(), servers_.get(), subscribe_.get(), home_.get(), nullptr,
                                         progress_.get(), nullptr, nullptr, nullptr},
            work_);
        // With start false, the window is built before onStart, which lets skeletonUntilTheStart
        // see the skeleton.
        if (start) {
            page_->onStart();
            // Returns false if the first load flag is still set when qWaitFor's default timeout of
            // 5 s runs out.
            if (!QTest::qWaitFor([this] { return !page_->firstLoadPending(); })) return false;
        }
        // A new engine for each page. The shared services are registered on it before the inline
        // component below is compiled and created.
        engine_ = std::make_unique<QQmlEngine>();
        prepareQmlEngine(*engine_);
        exposeToQml(*engine_, *servicesSlot());
        // These context properties feed the inline NodesPage's controller, app and servers
        // bindings. Its home is set to null.
        engine_->rootContext()->setContextProperty(QStringLiteral("testPage"), page_.get());
        engine_->rootContext()->setContextProperty(QStringLiteral("testApp"), app_.get());
        engine_->rootContext()->setContextProperty(QStringLiteral("testServers"), servers_.get());
        QQmlComponent component(engine_.get());
        // The window is 400×800 and visible, so qWaitForWindowExposed can succeed and the list has
        // a real viewport height.
        component.setData("import QtQuick\nimport KivoVPN.Engine\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nimport KivoVPN.Screens\n"
                          "Window { width: 400; height: 800; visible: true\n"
                          "  NodesPage { anchors.fill: parent; controller: testPage; home: null\n"
                          "              app: testApp; servers: testServers } }",
                          QUrl());
        // qobject_cast yields null both when creation failed and when the root is not a window.
        // window_ owns the result.
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window_) {
            // errorString carries the QML compile or creation errors behind a failed build.
            qWarning().noquote() << component.errorString();
            return false;
        }
        // Returns true only once the window is exposed, so items have geometry before any click.
        return QTest::qWaitForWindowExposed(window_.get());
    }

    // The visual tree holds the delegates the lists create.
    static QQuickItem* findItem(QQuickItem* root, const QString& name) { return QmlDriver::find(root, name); }
    // A new QmlDriver each call searches the whole window, so delegates created since the last
    // lookup are found too.
    QQuickItem* item(const QString& name) const { return QmlDriver(window_.get()).find(name); }
    // An item counts as shown only when it exists, is visible and has nonzero width. An item
    // collapsed to zero width therefore reads as hidden.
    bool shown(const QString& name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible() && i->width() > 0;
    }
    // Returns an empty string when the child is missing, so the caller's QCOMPARE fails instead of
    // dereferencing null.
    QString textOf(QQuickItem* parent, const QString& name) const {
        auto* i = findItem(parent, name);
        return i ? i->property("text").toString() : QString();
    }
    // QVERIFY2 returns only from this helper. A missing name marks the case failed while the
    // caller carries on.
    void click(const QString& name) {
        QQuickItem* i = item(name);
        QVERIFY2(i, qPrintable(name));
        click(i);
    }
    void click(QQuickItem* i) {
        // Where the item is once its row or column has laid it out.
        QVERIFY(QQuickTest::qWaitForPolish(window_.get()));
        QmlDriver(window_.get()).click(i);
    }

private slots:
    void initTestCase() {
        // Built once with default InstallSettings. Typography is set up before any QML loads.
        servicesSlot() = std::make_unique<AppServices>(InstallSettings{});
        setupTypography(servicesSlot()->typography);
    }
    void cleanupTestCase() { servicesSlot().reset(); }

    void init() {
        // A scale of 0.05 runs Clock-based waits 20 times faster: a 500 ms settle takes 25 ms.
        // cleanup restores 1.0.
        Clock::setTimeScale(0.05);
        data_ = std::make_unique<test::TestDataDir>();
        // The preference store is awaited after the data directory exists and before any
        // controller that reads preferences is built.
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        app_ = std::make_unique<AppController>();
        servers_ = std::make_unique<ServerController>();
        subscribe_ = std::make_unique<SubscribeController>();
        subscribe_->publishSubscription(withPlan());
        home_ = std::make_unique<HomeFlags>(0);
        progress_ = std::make_unique<OptimizationProgress>();
        // Two groups, HK with 2 nodes and JP with 3. groupPanels expects the titles "HK(2)" and
        // "JP(3)" from these.
        servers_->setGroups({{"HK", {"香港 01", "香港 02"}}, {"JP", {"日本 01", "日本 02", "日本 03"}}});
        pingAll_ = 0;
        loads_ = 0;
        selections_.clear();
        optimized_.clear();
    }
    void cleanup() {
        // The window and engine go first, so no QML binding still reads the page when onClose runs
        // and the page is destroyed.
        window_.reset();
        engine_.reset();
        // page_ is null when a case failed before makePage built it.
        if (page_) page_->onClose();
        page_.reset();
        progress_.reset();
        home_.reset();
        subscribe_.reset();
        servers_.reset();
        app_.reset();
        data_.reset();
        Clock::setTimeScale(1.0);
    }

    // Until the start has read its records the page shows the skeleton.
    void skeletonUntilTheStart() {
        // Skipping onStart leaves firstLoadPending set, so the skeleton is what shows.
        QVERIFY(makePage(false));
        QVERIFY(shown("nodesSkeleton"));
        QVERIFY(!shown("nodesBody"));
        page_->onStart();
        // QTRY, because the body only appears once the asynchronous start has read its records.
        QTRY_VERIFY(shown("nodesBody"));
        QVERIFY(!shown("nodesSkeleton"));
        QVERIFY(!shown("nodesProgressBar"));
        // setLoading drives the progress bar directly, with no load running.
        page_->setLoading(true);
        QVERIFY(shown("nodesProgressBar"));
    }

    void noPlan() {
        // The plan flag is cleared before the page is built, so the list opens in its NoPlan
        // state.
        home_->setIsPlanActive(false);
        QVERIFY(makePage());
        QVERIFY(shown("subscribePlanButton"));
        QVERIFY(!shown("groupList"));
        QVERIFY(!shown("reloadState"));
    }

    // No groups: the reload button over "server_load_failed"; a double press loads once.
    void noGroups() {
        servers_->setGroups({});
        QVERIFY(makePage());
        QVERIFY(shown("reloadButton"));
        QVERIFY(shown("serverLoadFailedText"));
        QCOMPARE(item("serverLoadFailedText")->property("text").toString(),
                 QStringLiteral("server_load_failed"));
        QVERIFY(!shown("groupList"));
        // The count is already 1 right after one click because Work::loadNodes finishes without
        // waiting.
        click("reloadButton");
        QCOMPARE(loads_, 1);
    }

    // The groups: one panel each with its flag and title; a tap on a header opens its panel with
    // the optimization button and the rows; a row's tap selects its node.
    void groupPanels() {
        // 日本 02 is node 1 of group 1, so row nodeRow_1_1 shows "120ms" and row nodeRow_1_0, which
        // has no ping, hides its chip.
        servers_->setNodePing(QStringLiteral("日本 02"), 120);
        QVERIFY(makePage());
        QVERIFY(shown("groupList"));
        QQuickItem* hk = item("groupPanel0");
        QQuickItem* jp = item("groupPanel1");
        QVERIFY(hk && jp);
        QCOMPARE(textOf(hk, "groupTitle"), QStringLiteral("HK(2)"));
        QCOMPARE(textOf(jp, "groupTitle"), QStringLiteral("JP(3)"));
        auto* flag = findItem(hk, QStringLiteral("groupFlag"));
        QVERIFY(flag);
        QVERIFY(flag->property("source").toUrl().toLocalFile().endsWith("/icons/flags/png/hk.png"));
        QTRY_COMPARE(flag->property("status").toInt(), 1); // Image.Ready
        // The selected group's second line.
        QCOMPARE(textOf(hk, "groupSelectedName"), QStringLiteral("香港 01"));
        // Only the selected group, here group 0 with 香港 01, shows the second line.
        QVERIFY(!findItem(jp, QStringLiteral("groupSelectedName"))->isVisible());

        auto* body = findItem(jp, QStringLiteral("groupBody"));
        QCOMPARE(body->height(), 0.0);
        click(item("groupHeader1"));
        // expandedPanel follows the tap at once. openPanel is written only after the panel
        // settles, hence the QTRY below.
        QCOMPARE(page_->expandedPanel(), 1);
        // The body grows by animation from 0 to its open height.
        QTRY_VERIFY(body->height() > 400);
        QTRY_COMPARE(page_->openPanel(), 1);

        QQuickItem* row = item("nodeRow_1_1");
        QVERIFY(row);
        QVERIFY(findItem(row, QStringLiteral("latencyChip"))->isVisible());
        QCOMPARE(textOf(row, "latencyChipText"), QStringLiteral("120ms"));
        QVERIFY(!findItem(item("nodeRow_1_0"), QStringLiteral("latencyChip"))->isVisible());
        click(row);
        QCOMPARE(selections_, (QList<QPair<int, int>>{{1, 1}}));

        // Refused while a switch runs: the row's tap reaches the controller, which refuses.
        home_->setIsSwitching(true);
        // The tap still reaches the controller, which refuses while a switch runs, so the list
        // keeps its single entry.
        click(row);
        QCOMPARE(selections_.size(), 1);
        home_->setIsSwitching(false);

        QQuickItem* optimize = findItem(jp, QStringLiteral("optimizeButton"));
        QVERIFY(optimize);
        QCOMPARE(textOf(jp, "optimizeStatus"), QStringLiteral("node_optimization"));
        click(optimize);
        QCOMPARE(optimized_, (QList<QPair<int, QString>>{{1, QStringLiteral("JP")}}));

        // The other panel opens, this one closes.
        click(item("groupHeader0"));
        QTRY_COMPARE(body->height(), 0.0);
        QTRY_COMPARE(page_->openPanel(), 0);
    }

    // Scrolled through many groups and back, every panel in view shows its own group, and only the
    // open one is open: at once, without an open or close animation on a panel scrolling in.
    void scrolledPanelsShowTheirOwnGroup() {
        NodeGroupMap groups;
        for (int i = 0; i < 40; ++i) {
            // Zero-padded to two digits, so 7 becomes "G07". Every group has two nodes, so every
            // title ends in "(2)".
            const QString k = QStringLiteral("G%1").arg(i, 2, 10, QLatin1Char('0'));
            groups.push_back({k, {k + QStringLiteral(" a"), k + QStringLiteral(" b")}});
        }
        servers_->setGroups(groups);
        QVERIFY(makePage());
        QQuickItem* list = item("groupList");
        QVERIFY(list);
        click(item("groupHeader0"));
        QTRY_COMPARE(page_->openPanel(), 0);
        // bodyHeight is the open target. Waiting until groupBody reaches it means the opening
        // animation has ended.
        const qreal openHeight = item("groupPanel0")->property("bodyHeight").toReal();
        QVERIFY(openHeight > 400);
        QTRY_COMPARE(findItem(item("groupPanel0"), QStringLiteral("groupBody"))->height(), openHeight);

        // Collects the visible groupPanel delegates whose vertical span overlaps the viewport: top
        // + height > 0 and top < list height.
        const auto panelsInView = [&] {
            QList<QQuickItem*> panels;
            const auto content = list->property("contentItem").value<QQuickItem*>();
            for (QQuickItem* p : content->childItems()) {
                if (!p->isVisible() || !p->objectName().startsWith(QLatin1String("groupPanel"))) continue;
                const qreal top = p->mapToItem(list, QPointF(0, 0)).y();
                if (top + p->height() > 0 && top < list->height()) panels << p;
            }
            return panels;
        };
        // Checked right after polish, so a panel that scrolled in and was still animating open or
        // closed would fail the height comparison.
        const auto checkInView = [&](const char* where) {
            const QList<QQuickItem*> panels = panelsInView();
            QVERIFY2(!panels.isEmpty(), where);
            for (QQuickItem* p : panels) {
                const int i = p->property("index").toInt();
                QCOMPARE(textOf(p, "groupTitle"), groups[i].first + QStringLiteral("(2)"));
                QCOMPARE(findItem(p, QStringLiteral("groupBody"))->height(), i == 0 ? openHeight : 0.0);
            }
        };

        // The list's content height is an estimate until it has seen the panels.
        const auto end = [&] { return list->property("contentHeight").toReal() - list->height(); };
        QVERIFY(end() > 2000);
        for (qreal y = 0; y <= end(); y += 300) {
            list->setProperty("contentY", y);
            QVERIFY(QQuickTest::qWaitForPolish(window_.get()));
            checkInView("down");
            // A failed QVERIFY or QCOMPARE inside checkInView returns only from the lambda, so the
            // failure is checked here to stop the scroll.
            if (QTest::currentTestFailed()) return;
        }
        for (qreal y = end(); y >= 0; y -= 300) {
            list->setProperty("contentY", y);
            QVERIFY(QQuickTest::qWaitForPolish(window_.get()));
            checkInView("up");
            if (QTest::currentTestFailed()) return;
        }
        list->setProperty("contentY", 0);
        QVERIFY(QQuickTest::qWaitForPolish(window_.get()));
        checkInView("top");
        if (QTest::currentTestFailed()) return;
        QVERIFY(findItem(item("groupPanel0"), QStringLiteral("groupNodeList")));
    }

    // The header: the sort button only with latencies; the latency test; the help sheet.
    void headerButtons() {
        QVERIFY(makePage());
        // The sort button is hidden until some node has a latency, and one ping shows it without a
        // wait.
        QVERIFY(!shown("sortButton"));
        servers_->setNodePing(QStringLiteral("香港 01"), 30);
        QVERIFY(shown("sortButton"));
        click("pingAllButton");
        QCOMPARE(pingAll_, 1);
        // Looked up on the object tree and read through its visible and opened properties rather
        // than as a laid-out item.
        auto* sheet = window_->findChild<QObject*>(QStringLiteral("nodesHelpSheet"));
        QVERIFY(sheet);
        QVERIFY(!sheet->property("visible").toBool());
        click("helpButton");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(shown("nodesHelpTitle"));
    }

    // The tour's four steps: the last one stores that it was shown; step 101 opens the first panel.
    void tour() {
        QVERIFY(makePage());
        auto* tour = window_->findChild<QObject*>(QStringLiteral("nodesTour"));
        QVERIFY(tour);
        // Emitted by hand, since this page has no tab frame to request the tour.
        emit page_->tourRequested();
        QTRY_VERIFY(tour->property("opened").toBool());
        QCOMPARE(tour->property("current").toInt(), 0);
        auto* text = item(QStringLiteral("tourText"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("nodes_intro_1"));
        auto* button = item(QStringLiteral("tourButton"));
        auto* buttonText = item(QStringLiteral("tourButtonText"));
        QCOMPARE(buttonText->property("text").toString(), QStringLiteral("next"));
        click(button);
        QTRY_COMPARE(tour->property("current").toInt(), 1);
        // Moving to step 1 opens panel 0 at once.
        QCOMPARE(page_->openPanel(), 0);
        click(button);
        QTRY_COMPARE(tour->property("current").toInt(), 2);
        click(button);
        QTRY_COMPARE(tour->property("current").toInt(), 3);
        QCOMPARE(text->property("text").toString(), QStringLiteral("nodes_intro_3"));
        QCOMPARE(buttonText->property("text").toString(), QStringLiteral("finish"));
        // The flag is stored once the last step shows, before finish is pressed.
        QTRY_COMPARE(prefBool(key(pref::FIRST_TIME_OPEN_NODES)), std::optional<bool>(false));
        click(button);
        QTRY_VERIFY(!tour->property("opened").toBool());
    }
};

// QTEST_MAIN sets up a GUI application, which the QQuickWindow needs.
QTEST_MAIN(TestNodesPage)
#include "test_nodes_page.moc"
