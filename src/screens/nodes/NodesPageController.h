#pragma once

#include "base/Json.h"
#include "data/AppController.h"
#include "data/Controller.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "engine/GroupFlags.h"
#include "engine/NodeOptimizer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>

namespace kivo {

class NodeService;
class NodesPageController;

// What the nodes page asks of the work beside it. Empty hooks are filled by withDefaults() at the
// controller's creation: the node operations of the registered NodeService and the home controller's
// node selection (the connection's reconnect). The tab switch comes from the composition root.
struct NodesPageHooks {
    std::function<QCoro::Task<>(bool force)> loadNodes;
    std::function<QCoro::Task<>()> pingAllGroups;
    std::function<QCoro::Task<>(int groupIndex)> pingGroupNodes;
    std::function<void(int groupIndex, int nodeIndex)> selectNode;
    std::function<QCoro::Task<>(int tab)> switchTab;
    // The optimization of a group (its button, with the group's index and key): its refusals and
    // its flow, on the controller's optimization fields. Default: the registered NodeOptimizer.
    std::function<void(NodesPageController& page, int groupIndex, QString groupKey)> optimizeNode;

    NodesPageHooks withDefaults() const;
};

// The nodes tab's controller: the page's busy flags, the open group panel, the refresh, reload,
// latency-test, stop and sort handlers with their refusals, the group panels' handlers, the first
// open's tour, and the optimization fields that the optimization flow writes and the panels show
// (the flow owns its countdown timer).
// Created by the nodes page when it is first built (or found, when a lookup created it first); the
// sign-out removes it.
// (The base is named in full: QML's type registrar finds a base class only by its full name.)
class NodesPageController : public kivo::Controller, public OptimizationFields {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool firstLoadPending READ firstLoadPending NOTIFY firstLoadPendingChanged)
    Q_PROPERTY(int openPanel READ openPanel WRITE setOpenPanel NOTIFY openPanelChanged)
    // The panel the list shows open: follows a tap at once, and openPanel whenever that is set.
    Q_PROPERTY(int expandedPanel READ expandedPanel NOTIFY expandedPanelChanged)
    Q_PROPERTY(bool optimizing READ optimizing WRITE setOptimizing NOTIFY optimizingChanged)
    Q_PROPERTY(QVariantList optimizingGroups READ optimizingGroupsValue NOTIFY optimizingGroupsChanged)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)
    Q_PROPERTY(int candidateTotal READ candidateTotal WRITE setCandidateTotal NOTIFY candidateTotalChanged)
    Q_PROPERTY(int candidateDone READ candidateDone WRITE setCandidateDone NOTIFY candidateDoneChanged)
    Q_PROPERTY(
        bool cancelRequested READ cancelRequested WRITE setCancelRequested NOTIFY cancelRequestedChanged)
    Q_PROPERTY(int countdown READ countdown WRITE setCountdown NOTIFY countdownChanged)
    Q_PROPERTY(
        bool speedTestRunning READ speedTestRunning WRITE setSpeedTestRunning NOTIFY speedTestRunningChanged)
    Q_PROPERTY(double baselineMBps READ baselineMBps WRITE setBaselineMBps NOTIFY baselineMBpsChanged)
    Q_PROPERTY(QVariantMap optimizeRecords READ optimizeRecordsValue NOTIFY optimizeRecordsChanged)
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
        // indexIsChanging. None: the registered MainFrameController when the tour is armed.
        QPointer<QObject> frame;
        static Targets fromRegistry();
    };

    static constexpr qint64 kRefreshThrottleSecs = 60;
    static constexpr std::chrono::milliseconds kPanelSettle{550};
    static constexpr std::chrono::milliseconds kTourPoll{100};
    static constexpr std::chrono::milliseconds kTourDelay{500};
    static constexpr int kNodesTab = 1;
    static constexpr int kPlansTab = 2;

    NodesPageController(Targets targets, NodesPageHooks hooks, QObject* parent = nullptr);
    ~NodesPageController() override;

    // Registered: the start runs (not awaited), and the node service's page hooks reach this
    // controller. Removed: the close lets them go.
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
    bool optimizing() const override { return optimizing_; }
    void setOptimizing(bool v) override;
    const GroupFlags& optimizingGroups() const { return optimizingGroups_; }
    void setOptimizingGroups(GroupFlags flags);
    // Bounds-checked: false outside the groups (nothing changed).
    bool setGroupOptimizing(int groupIndex, bool v) override;
    QVariantList optimizingGroupsValue() const { return optimizingGroups_.toVariantList(); }
    QString statusText() const override { return statusText_; }
    void setStatusText(const QString& v) override;
    QString optimizingGroupKey() const override { return optimizingGroupKey_; }
    void setOptimizingGroupKey(const QString& v) override { optimizingGroupKey_ = v; }
    int optimizingGroupIndex() const override { return optimizingGroupIndex_; }
    void setOptimizingGroupIndex(int v) override { optimizingGroupIndex_ = v; }
    int candidateTotal() const override { return candidateTotal_; }
    void setCandidateTotal(int v) override;
    int candidateDone() const override { return candidateDone_; }
    void setCandidateDone(int v) override;
    bool cancelRequested() const override { return cancelRequested_; }
    void setCancelRequested(bool v) override;
    int countdown() const override { return countdown_; }
    void setCountdown(int v) override;
    bool speedTestRunning() const override { return speedTestRunning_; }
    void setSpeedTestRunning(bool v) override;
    double baselineMBps() const override { return baselineMBps_; }
    void setBaselineMBps(double v) override;
    const Json& optimizeRecords() const { return optimizeRecords_; }
    void setOptimizeRecords(Json records) override;
    QVariantMap optimizeRecordsValue() const;
    bool isSorted() const { return isSorted_; }
    void setIsSorted(bool v);
    bool reloading() const { return reloading_; }
    int listState() const;
    bool sortAvailable() const;
    HomeFlags* home() const;
    void setHome(HomeFlags* home);

    NodesPageHooks& hooks() { return hooks_; }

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
    Q_INVOKABLE void rebuild() override;
    QObject* fieldsObject() override { return this; }

    // Joins the node service: its loading, sorted, optimization-flags and rebuild hooks reach
    // this controller. The close lets them go.
    void attachNodeService(NodeService* service);

signals:
    void loadingChanged();
    void firstLoadPendingChanged();
    void openPanelChanged();
    void expandedPanelChanged();
    void optimizingChanged();
    void optimizingGroupsChanged();
    void statusTextChanged();
    void candidateTotalChanged();
    void candidateDoneChanged();
    void cancelRequestedChanged();
    void countdownChanged();
    void speedTestRunningChanged();
    void baselineMBpsChanged();
    void optimizeRecordsChanged();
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
    NodesPageHooks hooks_;
    bool loading_ = true;
    bool firstLoadPending_ = true;
    int openPanel_ = -1;
    int expandedPanel_ = -1;
    // Each panel tap's wait carries a number; only the newest one writes openPanel.
    int panelWait_ = 0;
    qint64 lastRefreshMs_ = 0;
    bool optimizing_ = false;
    GroupFlags optimizingGroups_;
    QString statusText_;
    QString optimizingGroupKey_;
    int optimizingGroupIndex_ = -1;
    int candidateTotal_ = 0;
    int candidateDone_ = 0;
    bool cancelRequested_ = false;
    int countdown_ = 60;
    bool speedTestRunning_ = false;
    double baselineMBps_ = 0;
    Json optimizeRecords_ = Json::object();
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

// The lazy registration's factory and the page's start: the registered controller, created (and
// so started) when there is none; the page shows `flags`, the app-wide ones (none in a bare test).
NodesPageController* createNodesPageController(const NodesPageHooks& hooks, HomeFlags* flags = nullptr);
NodesPageController* findOrCreateNodesPageController(const NodesPageHooks& hooks, HomeFlags* flags = nullptr);

// For QML: the nodes page's start (Q_INVOKABLE begin), as a singleton. The composition root makes it
// with the page's hooks and gives it to the QML engine.
class NodesStart : public QObject {
    Q_OBJECT
public:
    NodesStart(NodesPageHooks hooks, HomeFlags* flags, QObject* parent = nullptr)
        : QObject(parent)
        , hooks_(std::move(hooks))
        , flags_(flags) {}
    Q_INVOKABLE kivo::NodesPageController* begin();
    Q_INVOKABLE kivo::NodesPageController* current() const;

private:
    NodesPageHooks hooks_;
    QPointer<HomeFlags> flags_;
};

} // namespace kivo
