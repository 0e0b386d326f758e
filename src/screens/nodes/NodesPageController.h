#pragma once

#include "base/Json.h"
#include "data/AppController.h"
#include "data/Controller.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "engine/GroupFlags.h"
#include "engine/NodeService.h"
#include "engine/OptimizationProgress.h"
#include "shell/MainFrameController.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

namespace kivo {

class NodesPageController;

// What the nodes page asks of the work beside it: the node service's load and latency tests, the
// home tab's node selection (the connection's reconnect), the tab frame's switch and the
// optimization of a group (its button: the optimizer's refusals and flow). The composition root
// implements it over its parts.
class NodesPageWork {
public:
    virtual ~NodesPageWork() = default;
    virtual QCoro::Task<> loadNodes(bool force) = 0;
    virtual QCoro::Task<> pingAllGroups() = 0;
    virtual QCoro::Task<> pingGroupNodes(int groupIndex) = 0;
    virtual void selectNode(int groupIndex, int nodeIndex) = 0;
    virtual QCoro::Task<> switchTab(int tab) = 0;
    virtual void optimizeGroup(int groupIndex, const QString& groupKey) = 0;
};

// The work of a controller made without the composition root (a host of the tab frame alone, a
// test of what the page shows): nothing.
class IdleNodesPageWork final : public NodesPageWork {
public:
    QCoro::Task<> loadNodes(bool) override;
    QCoro::Task<> pingAllGroups() override;
    QCoro::Task<> pingGroupNodes(int) override;
    void selectNode(int, int) override {}
    QCoro::Task<> switchTab(int) override;
    void optimizeGroup(int, const QString&) override {}
};

// The nodes tab's controller: the page's busy flags, the open group panel, the refresh, reload,
// latency-test, stop and sort handlers with their refusals, the group panels' handlers and the first
// open's tour. The optimization's progress is the optimizer's; the page sizes its group flags, reads
// the stored records in at its start and gives it to the panels.
// Made by the composition root when the nodes tab, the home card or the tray first asks for it; the
// sign-out removes it.
// (The base is named in full: QML's type registrar finds a base class only by its full name.)
class NodesPageController : public kivo::Controller {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool firstLoadPending READ firstLoadPending NOTIFY firstLoadPendingChanged)
    Q_PROPERTY(int openPanel READ openPanel WRITE setOpenPanel NOTIFY openPanelChanged)
    // The panel the list shows open: follows a tap at once, and openPanel whenever that is set.
    Q_PROPERTY(int expandedPanel READ expandedPanel NOTIFY expandedPanelChanged)
    // The optimizer's progress, which the group panels show (null: no optimizer).
    Q_PROPERTY(kivo::OptimizationProgress* progress READ progress CONSTANT)
    Q_PROPERTY(bool isSorted READ isSorted WRITE setIsSorted NOTIFY isSortedChanged)
    Q_PROPERTY(bool reloading READ reloading NOTIFY reloadingChanged)
    // For the page: which of its three states the list area shows, and whether the sort button is.
    Q_PROPERTY(int listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(bool sortAvailable READ sortAvailable NOTIFY sortAvailableChanged)
    // The home tab's flags (plan, traffic, switching); none given: the registered home controller's.
    Q_PROPERTY(kivo::HomeFlags* home READ home WRITE setHome NOTIFY homeChanged)
public:
    enum ListState { NoPlan = 0, Groups = 1, Reload = 2 };
    Q_ENUM(ListState)

    struct Targets {
        QPointer<AppController> app;
        QPointer<ServerController> servers;
        QPointer<SubscribeController> subscribe;
        QPointer<HomeFlags> home;
        // The tab frame's controller: its tabIndex (NOTIFY tabIndexChanged) and its tab controller's
        // indexIsChanging. None: the running frame of `frames` when the tour is armed.
        QPointer<QObject> frame;
        // The optimizer's progress.
        QPointer<OptimizationProgress> progress;
        // Joined at the start: the node service's page hooks and the scheduler's rebuild.
        QPointer<NodeService> nodes;
        QPointer<RefreshScheduler> scheduler;
        QPointer<MainFrameStart> frames;
    };

    static constexpr qint64 kRefreshThrottleSecs = 60;
    static constexpr std::chrono::milliseconds kPanelSettle{550};
    static constexpr std::chrono::milliseconds kTourPoll{100};
    static constexpr std::chrono::milliseconds kTourDelay{500};
    static constexpr int kNodesTab = 1;
    static constexpr int kPlansTab = 2;

    // `work` outlives the controller.
    NodesPageController(Targets targets, NodesPageWork& work, QObject* parent = nullptr);
    ~NodesPageController() override;

    // Registered: the start runs (not awaited), and the node service's page hooks and the
    // scheduler's rebuild reach this controller. Removed: the close lets them go.
    void onStart() override;
    void onClose() override;
    QCoro::Task<> onInit();
    void reset() override;

    // Fields.
    bool loading() const { return loading_; }
    void setLoading(bool v);
    bool firstLoadPending() const { return firstLoadPending_; }
    int openPanel() const { return openPanel_; }
    // Also opens that panel when the value stays (a request always opens its panel).
    void setOpenPanel(int v);
    int expandedPanel() const { return expandedPanel_; }
    qint64 lastRefreshMs() const { return lastRefreshMs_; }
    void setLastRefreshMs(qint64 ms) { lastRefreshMs_ = ms; }
    OptimizationProgress* progress() const { return t_.progress; }
    // Whether an optimization runs, and which groups it marks, as the progress has it.
    bool optimizing() const { return t_.progress && t_.progress->optimizing(); }
    const GroupFlags& optimizingGroups() const;
    bool isSorted() const { return isSorted_; }
    void setIsSorted(bool v);
    bool reloading() const { return reloading_; }
    int listState() const;
    bool sortAvailable() const;
    HomeFlags* home() const;
    void setHome(HomeFlags* home);

    // The page's controls (each started, not awaited, where it waits).
    Q_INVOKABLE void onNodesRefreshTapped();
    Q_INVOKABLE void onNodesPullToRefresh();
    Q_INVOKABLE void onNodesReloadTapped();
    Q_INVOKABLE void onPingAllPressed();
    Q_INVOKABLE void onStopPingPressed();
    Q_INVOKABLE void onSortPressed();
    Q_INVOKABLE void onSubscribePlanTapped();
    // The group panels.
    Q_INVOKABLE void onGroupPanelExpanded(int panelIndex, bool expanded);
    Q_INVOKABLE void onPingGroupPressed(int groupIndex);
    Q_INVOKABLE void onNodeRowTapped(int groupIndex, int nodeIndex);
    Q_INVOKABLE void onOptimizeNodeTapped(int groupIndex, const QString& groupKey);

    // The awaited forms of the handlers above.
    QCoro::Task<> refreshTapped();
    QCoro::Task<> pullToRefresh();
    QCoro::Task<> reloadTapped();
    QCoro::Task<> loadNodes(bool force);

    // The tour: the check on each change of the frame's selected tab, and the overlay's button
    // text for a step ("next" or "finish"; the last step stores that the tour was shown).
    QCoro::Task<> runTourCheck(int tab);
    Q_INVOKABLE QString tourButtonKey(int step);
    // The tour's steps in order (100 .. 103) with their texts.
    Q_INVOKABLE static QVariantList tourSteps();
    // The tour check is armed (FIRST_TIME_OPEN_NODES was due at the start).
    bool tourArmed() const { return tourArmed_; }

    // The views reread everything (the node service's and the connection's nudge).
    Q_INVOKABLE void rebuild();

    // Joins the node service: its loading, sorted, optimization-flags and rebuild hooks reach
    // this controller. The close lets them go.
    void attachNodeService(NodeService* service);

signals:
    void loadingChanged();
    void firstLoadPendingChanged();
    void openPanelChanged();
    void expandedPanelChanged();
    void isSortedChanged();
    void reloadingChanged();
    void listStateChanged();
    void sortAvailableChanged();
    void homeChanged();
    void rebuilt();
    // The page starts the nodes tour (group "default", steps 100 to 103).
    void tourRequested();

private slots:
    // The tour's worker on the frame's selected tab.
    void onFrameTabChanged();

private:
    bool nodeActionsAllowed() const;
    void assignOpenPanelAfterTap(int target);
    void setFirstLoadPending(bool v);
    void setReloading(bool v);
    void setExpandedPanel(int v);
    void armTour();
    QObject* frame() const;
    void connectHome();
    void refuse(const char* key);
    bool alive() const { return !closed_; }

    Targets t_;
    NodesPageWork& work_;
    bool loading_ = true;
    bool firstLoadPending_ = true;
    int openPanel_ = -1;
    int expandedPanel_ = -1;
    // Each panel tap's wait carries a number; only the newest one writes openPanel.
    int panelWait_ = 0;
    qint64 lastRefreshMs_ = 0;
    bool isSorted_ = false;
    bool reloading_ = false;
    QPointer<HomeFlags> home_;
    QList<QMetaObject::Connection> homeConnections_;
    QMetaObject::Connection tourWorker_;
    bool tourArmed_ = false;
    QPointer<NodeService> service_;
    bool closed_ = false;
    int lastListState_ = -1;
    bool lastSortAvailable_ = false;
};

// Where the nodes page's controller comes from: the composition root keeps one, made on the first
// ask (which runs its start) and again after the sign-out removed it.
class NodesPages {
public:
    virtual ~NodesPages() = default;
    virtual NodesPageController* nodesPage() = 0;
    // The one there is; none is made.
    virtual NodesPageController* currentNodesPage() const = 0;
};

} // namespace kivo
