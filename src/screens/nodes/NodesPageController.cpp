/*
 * Drives the nodes tab. It holds the page's busy flags, sorted state and open group panel, turns
 * QML taps into NodesPageWork calls, and arms a first-open tour. onStart joins the node service
 * and scheduler and spawns onInit, which reads the stored optimization records and ends the first
 * load. onClose undoes those joins and sets closed_. Every awaited step and timer checks closed_
 * through alive() before touching the page.
 */
#include "screens/nodes/NodesPageController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/SetIfChanged.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "engine/NodeService.h"
#include "screens/nodes/NodeSort.h"
#include "shell/MainFrameController.h"

#include <QMetaMethod>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// A missing preference counts as due, so the tour stays due until tourButtonKey stores false.
bool nodesTourDue() {
    return prefBool(pref::FIRST_TIME_OPEN_NODES).value_or(true);
}

} // namespace

// Each override finishes at once and does nothing.
QCoro::Task<> IdleNodesPageWork::loadNodes(bool) {
    co_return;
}
QCoro::Task<> IdleNodesPageWork::pingAllGroups() {
    co_return;
}
QCoro::Task<> IdleNodesPageWork::pingGroupNodes(int) {
    co_return;
}
QCoro::Task<> IdleNodesPageWork::switchTab(int) {
    co_return;
}

NodesPageController::NodesPageController(Targets targets, NodesPageWork& work, QObject* parent)
    : Controller(parent)
    , t_(std::move(targets))
    , work_(work) {
    // Recomputes both derived properties and emits their signals only when a value differs from
    // the cached one. The inputs connected below therefore update QML only on real changes.
    const auto derived = [this] {
        const int state = listState();
        if (state != lastListState_) {
            lastListState_ = state;
            emit listStateChanged();
        }
        const bool sort = sortAvailable();
        if (sort != lastSortAvailable_) {
            lastSortAvailable_ = sort;
            emit sortAvailableChanged();
        }
    };
    if (t_.servers) {
        connect(t_.servers, &ServerController::groupsChanged, this, derived);
        connect(t_.servers, &ServerController::nodePingsChanged, this, derived);
        connect(t_.servers, &ServerController::nodePingChanged, this, derived);
    }
    if (t_.subscribe) connect(t_.subscribe, &SubscribeController::subscriptionChanged, this, derived);
    connect(this, &NodesPageController::homeChanged, this, derived);
    // Seeded before setHome, whose homeChanged runs the lambda. That first run then compares
    // against real values instead of the initial -1 and false.
    lastListState_ = listState();
    lastSortAvailable_ = sortAvailable();
    setHome(t_.home);
    if (t_.progress)
        connect(t_.progress, &OptimizationProgress::nodesReloaded, this, &NodesPageController::rebuild);
}

NodesPageController::~NodesPageController() = default;

// ---- lifecycle ----

void NodesPageController::onStart() {
    closed_ = false;
    // onClose clears service_, so each start joins the service again. UniqueConnection keeps
    // repeated starts from stacking scheduler connections.
    if (!service_) attachNodeService(t_.nodes);
    if (t_.scheduler)
        connect(t_.scheduler, &RefreshScheduler::nodesViewStale, this, &NodesPageController::rebuild,
                Qt::UniqueConnection);
    spawn(onInit(), QStringLiteral("NodesPageController.onInit"));
}

void NodesPageController::onClose() {
    closed_ = true;
    // Dropping the tour connection and clearing tourArmed_ lets armTour connect afresh after the
    // next start.
    disconnect(tourWorker_);
    tourArmed_ = false;
    if (service_) disconnect(service_, nullptr, this, nullptr);
    service_.clear();
    // The run this page showed ends with it (a sign-out).
    if (t_.progress) t_.progress->abandonRun();
    if (t_.scheduler) disconnect(t_.scheduler, &RefreshScheduler::nodesViewStale, this, nullptr);
}

QCoro::Task<> NodesPageController::onInit() {
    // The controller can be destroyed while the preference read is pending. self is checked after
    // the read, together with alive() for a close.
    QPointer<NodesPageController> self(this);
    logInfo(QStringLiteral("节点页初始化"), lcShell());
    Json records = Json::object();
    try {
        // After a failed read, records stays an empty object, and the first load still ends below.
        records = co_await getJsonMapPreference(pref::OPTIMIZE_IPS_DATA);
    } catch (const std::exception& e) {
        logError(QStringLiteral("优选记录无法读取: %1").arg(QString::fromUtf8(e.what())), lcShell());
    }
    if (!self || !alive()) co_return;
    if (t_.progress) {
        t_.progress->setOptimizeRecords(std::move(records));
        // One flag per current group, and zero groups when there is no server controller.
        t_.progress->setOptimizingGroups(GroupFlags(t_.servers ? int(t_.servers->groups().size()) : 0));
    }
    setFirstLoadPending(false);
    setLoading(false);
    rebuild();
    if (nodesTourDue()) armTour();
}

void NodesPageController::attachNodeService(NodeService* service) {
    service_ = service;
    if (!service) return;
    connect(service, &NodeService::nodesLoadingChanged, this, &NodesPageController::setLoading);
    connect(service, &NodeService::nodesSortedChanged, this, &NodesPageController::setIsSorted);
    connect(service, &NodeService::optimizingGroupsReset, this, [this](int count) {
        if (t_.progress) t_.progress->setOptimizingGroups(GroupFlags(count));
    });
    connect(service, &NodeService::nodesViewStale, this, &NodesPageController::rebuild);
}

void NodesPageController::reset() {
    ResetScope scope(this);
    setLoading(true);
    setFirstLoadPending(true);
    ++panelWait_;
    setOpenPanel(-1);
    lastRefreshMs_ = 0;
    setIsSorted(false);
    setReloading(false);
}

void NodesPageController::rebuild() {
    emit rebuilt();
}

// ---- fields ----

void NodesPageController::setLoading(bool v) {
    setIfChanged(this, loading_, v, &NodesPageController::loadingChanged);
}
void NodesPageController::setFirstLoadPending(bool v) {
    setIfChanged(this, firstLoadPending_, v, &NodesPageController::firstLoadPendingChanged);
}
const GroupFlags& NodesPageController::optimizingGroups() const {
    static const GroupFlags none;
    return t_.progress ? t_.progress->optimizingGroups() : none;
}
void NodesPageController::setIsSorted(bool v) {
    setIfChanged(this, isSorted_, v, &NodesPageController::isSortedChanged);
}
void NodesPageController::setReloading(bool v) {
    setIfChanged(this, reloading_, v, &NodesPageController::reloadingChanged);
}
void NodesPageController::setExpandedPanel(int v) {
    setIfChanged(this, expandedPanel_, v, &NodesPageController::expandedPanelChanged);
}

void NodesPageController::setOpenPanel(int v) {
    // A request from elsewhere (the home card, the tray, the tour) wins over a tap still waiting.
    ++panelWait_;
    setIfChanged(this, openPanel_, v, &NodesPageController::openPanelChanged);
    setExpandedPanel(v);
}

HomeFlags* NodesPageController::home() const {
    return home_.data();
}

void NodesPageController::setHome(HomeFlags* home) {
    // Returns early only when this same home is already connected. A null home leaves no
    // connection, so setting null again still emits homeChanged.
    if (home_ == home && !homeConnections_.isEmpty()) return;
    for (const auto& c : homeConnections_)
        disconnect(c);
    homeConnections_.clear();
    home_ = home;
    if (home)
        homeConnections_ << connect(home, &HomeFlags::isPlanActiveChanged, this,
                                    &NodesPageController::homeChanged);
    emit homeChanged();
}

int NodesPageController::listState() const {
    const HomeFlags* flags = home();
    // Without home flags the plan counts as active, and the subscription decides. A plan with
    // groups gives Groups, a plan without groups gives Reload, and no plan gives NoPlan.
    const bool planActive = flags ? flags->isPlanActive() : true;
    const auto& sub = t_.subscribe ? t_.subscribe->subscription() : std::nullopt;
    if (!planActive || !sub || !sub->plan) return NoPlan;
    if (t_.servers && !t_.servers->groups().empty()) return Groups;
    return Reload;
}

bool NodesPageController::sortAvailable() const {
    return t_.servers && !t_.servers->nodePings().isEmpty();
}

// ---- the header's controls ----

void NodesPageController::refuse(const char* key) {
    showError(translate(QString::fromLatin1(key)));
}

// The silent refusals: no groups, no active plan, no traffic left.
bool NodesPageController::nodeActionsAllowed() const {
    if (!t_.servers || t_.servers->groups().empty()) return false;
    const HomeFlags* flags = home();
    // Missing home flags allow the action. Present flags need both an active plan and traffic
    // left.
    return !flags || (flags->isPlanActive() && flags->hasTrafficLeft());
}

QCoro::Task<> NodesPageController::loadNodes(bool force) {
    co_await work_.loadNodes(force);
}

QCoro::Task<> NodesPageController::refreshTapped() {
    if (loading_) co_return;
    QPointer<NodesPageController> self(this);
    co_await pullToRefresh();
    if (self) rebuild();
}

QCoro::Task<> NodesPageController::pullToRefresh() {
    QPointer<NodesPageController> self(this);
    // Counts whole seconds since the last completed refresh. 59,999 ms gives 59 and is refused;
    // 60,000 ms gives 60 and loads.
    if ((Clock::nowMs() - lastRefreshMs_) / 1000 < kRefreshThrottleSecs) {
        refuse("refresh_too_frequently");
        co_return;
    }
    co_await loadNodes(true);
    if (!self) co_return;
    // Shown whatever the load achieved: a failed load shows its own state in the list.
    showSuccess(translate(QStringLiteral("refresh_success")));
    // Stamped after the load finishes, so the throttle counts from the end of the previous
    // refresh.
    lastRefreshMs_ = Clock::nowMs();
}

QCoro::Task<> NodesPageController::reloadTapped() {
    if (reloading_) co_return;
    QPointer<NodesPageController> self(this);
    setReloading(true);
    co_await loadNodes(false);
    if (self) setReloading(false);
}

void NodesPageController::onNodesRefreshTapped() {
    spawn(refreshTapped(), QStringLiteral("onNodesRefreshTapped"));
}

void NodesPageController::onNodesPullToRefresh() {
    spawn(pullToRefresh(), QStringLiteral("onNodesPullToRefresh"));
}

void NodesPageController::onNodesReloadTapped() {
    spawn(reloadTapped(), QStringLiteral("onNodesReloadTapped"));
}

void NodesPageController::onPingAllPressed() {
    // nodeActionsAllowed ensures t_.servers is set. A running optimization is refused first, then
    // a connected VPN; a test already running is ignored silently.
    if (!nodeActionsAllowed()) return;
    if (optimizing()) {
        refuse("ping_reject_speed_test_loading");
    } else if (t_.app && t_.app->connected()) {
        refuse("ping_test_reject_vpn_connected");
    } else if (!t_.servers->latencyTestRunning()) {
        spawn(work_.pingAllGroups(), QStringLiteral("pingAllGroups"));
        // Shown as the test starts, not when it ends.
        showSuccess(translate(QStringLiteral("under_ping")));
    }
}

void NodesPageController::onStopPingPressed() {
    if (!t_.servers || !t_.servers->latencyTestRunning()) return;
    t_.servers->setLatencyTestStopped(true);
    showSuccess(translate(QStringLiteral("stopping")));
}

void NodesPageController::onSortPressed() {
    if (!nodeActionsAllowed() || !t_.app) return;
    // isSorted_ picks the direction. Sorted groups go back to the kept order; otherwise they are
    // sorted and the unsorted copy is kept.
    if (isSorted_) {
        restoreUnsortedOrder(*t_.servers, *t_.app);
        rebuild();
        setIsSorted(false);
        showSuccess(translate(QStringLiteral("sort_nodes_recovered")));
    } else {
        sortGroupsAndRestoreSelection(*t_.servers, *t_.app);
        setIsSorted(true);
        showSuccess(translate(QStringLiteral("nodes_sorted_by_ping")));
    }
}

void NodesPageController::onSubscribePlanTapped() {
    spawn(work_.switchTab(kPlansTab), QStringLiteral("switchTab"));
}

// ---- the group panels ----

void NodesPageController::onGroupPanelExpanded(int panelIndex, bool expanded) {
    // The list shows the tap at once, one panel open at most.
    if (expanded)
        setExpandedPanel(panelIndex);
    else if (expandedPanel_ == panelIndex)
        setExpandedPanel(-1);
    // Each tap takes a new number. Any older timer still pending then sees a mismatch and does
    // nothing, even when this tap returns early below.
    const int wait = ++panelWait_;
    // Opening the panel that is remembered open changes nothing (and ends an older wait).
    if (expanded && panelIndex == openPanel_) return;
    // Closing the remembered panel forgets it too, so that a later request for it opens it again.
    const int target = expanded ? panelIndex : -1;
    QPointer<NodesPageController> self(this);
    // Example: opening panel 2 (wait 7) and then panel 3 (wait 8) within 550 ms lets only the
    // second timer write openPanel, which becomes 3. The first timer finds 7 ≠ 8.
    Clock::singleShot(kPanelSettle, this, [self, wait, target] {
        if (!self || wait != self->panelWait_) return;
        self->assignOpenPanelAfterTap(target);
    });
}

// Unlike setOpenPanel, this leaves panelWait_ alone. It runs only from the newest tap's timer.
void NodesPageController::assignOpenPanelAfterTap(int target) {
    setIfChanged(this, openPanel_, target, &NodesPageController::openPanelChanged);
    setExpandedPanel(target);
}

void NodesPageController::onPingGroupPressed(int groupIndex) {
    // Returns silently when actions are not allowed or any test is running. Past this line
    // t_.servers is non-null.
    if (!nodeActionsAllowed() || t_.servers->latencyTestRunning()) return;
    const QStringList keys = t_.servers->groupKeys();
    if (groupIndex < 0 || groupIndex >= keys.size()) return;
    if (keys[groupIndex] == t_.servers->testingGroup()) return;
    // Unlike the header's test of all groups, a running optimization does not refuse this one.
    if (t_.app && t_.app->connected()) {
        refuse("ping_test_reject_vpn_connected");
    } else {
        spawn(work_.pingGroupNodes(groupIndex), QStringLiteral("pingGroupNodes"));
        showSuccess(translate(QStringLiteral("under_ping")));
    }
}

void NodesPageController::onNodeRowTapped(int groupIndex, int nodeIndex) {
    const HomeFlags* flags = home();
    // A switch in progress gets the connecting refusal first. Checking servers or starting gets
    // the loading refusal.
    if (flags && flags->isSwitching()) {
        refuse("refuse_reason_connecting");
    } else if (flags && (flags->isCheckingServers() || flags->isStarting())) {
        refuse("refuse_reason_loading");
    } else {
        work_.selectNode(groupIndex, nodeIndex);
    }
}

void NodesPageController::onOptimizeNodeTapped(int groupIndex, const QString& groupKey) {
    work_.optimizeGroup(groupIndex, groupKey);
}

// ---- the tour ----

QObject* NodesPageController::frame() const {
    // An explicitly given frame wins. Otherwise the running frame comes from frames, and is null
    // when neither is set.
    if (t_.frame) return t_.frame.data();
    return t_.frames ? t_.frames->frame() : nullptr;
}

void NodesPageController::armTour() {
    if (tourArmed_) return;
    QObject* f = frame();
    if (!f) {
        logInfo(lcShell()) << "nodes tour: no tab frame to follow";
        return;
    }
    const QMetaObject* meta = f->metaObject();
    // The frame is a plain QObject, so its signal and this slot are looked up by signature at run
    // time. If either is missing, the error is logged and the tour stays unarmed.
    const int signal = meta->indexOfSignal("tabIndexChanged()");
    const int slot = metaObject()->indexOfMethod("onFrameTabChanged()");
    if (signal < 0 || slot < 0) {
        logError(QStringLiteral("节点引导: 标签页没有 tabIndexChanged"), lcShell());
        return;
    }
    tourWorker_ = connect(f, meta->method(signal), this, metaObject()->method(slot));
    // Armed only when the connection exists, so a failed connect lets a later call try again.
    tourArmed_ = bool(tourWorker_);
}

void NodesPageController::onFrameTabChanged() {
    QObject* f = frame();
    if (!f || !alive()) return;
    spawn(runTourCheck(f->property("tabIndex").toInt()), QStringLiteral("nodes tour check"));
}

QCoro::Task<> NodesPageController::runTourCheck(int tab) {
    QPointer<NodesPageController> self(this);
    QPointer<AppController> app = t_.app;
    try {
        const HomeFlags* flags = home();
        // Due only on the nodes tab, with at least one group, home flags showing an active plan,
        // and the first-open preference not yet cleared.
        const bool due = tab == kNodesTab && t_.servers && !t_.servers->groups().empty() && flags &&
                         flags->isPlanActive() && nodesTourDue();
        if (!due) {
            if (app) app->setTourPending(false);
            co_return;
        }
        logInfo(QStringLiteral("节点引导: 准备显示"), lcShell());
        if (app) app->setTourPending(true);
        // Wait for the tab view to come to rest.
        const auto switching = [this] {
            QObject* f = frame();
            QObject* tabs = f ? f->property("tabController").value<QObject*>() : nullptr;
            return tabs && tabs->property("indexIsChanging").toBool();
        };
        // Polls every 100 ms while the tab controller reports indexIsChanging, and stops early if
        // the page closes or is destroyed.
        while (self && alive() && switching())
            co_await Clock::sleepFor(kTourPoll);
        if (!self || !alive()) co_return;
        QObject* f = frame();
        // The tab is checked again after the wait, since the selected tab may have changed. The
        // request then waits 500 ms more and is guarded again.
        if (f && f->property("tabIndex").toInt() == kNodesTab) {
            Clock::singleShot(kTourDelay, this, [self] {
                if (self && self->alive()) emit self->tourRequested();
            });
        } else if (app) {
            app->setTourPending(false);
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("节点引导失败: %1").arg(QString::fromUtf8(e.what())), lcShell());
    }
}

QString NodesPageController::tourButtonKey(int step) {
    if (t_.app) t_.app->setTourPending(false);
    logDebug(QStringLiteral("order: %1").arg(step), lcShell());
    // Step 101 opens the first group panel, which the targets groupHeader0 and optimizationPanel0
    // of the later steps point into.
    if (step == 101) setOpenPanel(0);
    // From step 103 on, the button says finish and FIRST_TIME_OPEN_NODES is stored false. After
    // that, nodesTourDue reports false.
    if (step >= 103) {
        spawn(setPreference(pref::FIRST_TIME_OPEN_NODES, false), QStringLiteral("FIRST_TIME_OPEN_NODES"));
        return QStringLiteral("finish");
    }
    return QStringLiteral("next");
}

QVariantList NodesPageController::tourSteps() {
    const auto step = [](int order, const char* target, const char* text) {
        return QVariantMap{{QStringLiteral("order"), order},
                           {QStringLiteral("target"), QString::fromLatin1(target)},
                           {QStringLiteral("textKey"), QString::fromLatin1(text)}};
    };
    return {step(100, "pingAllButton", "nodes_intro_1"), step(101, "helpButton", "nodes_intro_2"),
            step(102, "groupHeader0", "nodes_intro_0"), step(103, "optimizationPanel0", "nodes_intro_3")};
}

} // namespace kivo
