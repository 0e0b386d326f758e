/*
 * Runs the home tab's controller. Its start coroutine reads the saved preferences, restores the
 * saved modes and any system-proxy capture left by an earlier run, arms the timers and may run the
 * tour. Its close stops the timers and leaves the tray. It also keeps two looping animations the
 * page binds to, and thin forwarders that start the shared connection's coroutines. Each awaited
 * start step goes through startStep, and after every await the code checks a QPointer and closed_,
 * so a controller that is closed or destroyed mid-start stops there. The HomeFlags and Connection
 * it writes are references it does not own.
 */
#include "screens/home/HomeController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "engine/CoreService.h"
#include "engine/GeoDatabase.h"
#include "engine/ProxyModes.h"
#include "screens/home/HomeCardStates.h"

#include <QFile>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// One step of the start: its failure is logged and the start goes on, so the home tab never stays
// a skeleton with no timers behind one failed load.
template <class Step> QCoro::Task<> startStep(const char* what, Step step) {
    // Only exceptions derived from std::exception are caught here; any other kind leaves the
    // step's task uncaught.
    try {
        co_await step();
    } catch (const std::exception& e) {
        logWarning(lcShell()) << QStringLiteral("home start: %1 failed:").arg(QLatin1String(what))
                              << e.what();
    }
}

} // namespace

// flags and connection are held by reference, so both must outlive the controller.
HomeController::HomeController(QObject* page, Targets targets, HomeFlags& flags, Connection& connection,
                               HomeHooks hooks, QObject* parent)
    : Controller(parent)
    , page_(page)
    , t_(std::move(targets))
    , flags_(flags)
    , connection_(connection)
    , hooks_(std::move(hooks)) {
    // Each home start counts the manual refresh's minute from the last stored refresh.
    flags_.setLastRefreshMs(prefInt(pref::HOME_REFRESH_TIME).value_or(0));
    // The connection's dialog value becomes the string name the page's dialogRequested carries;
    // with `this` as context, Qt drops the link when the controller is destroyed.
    connect(&connection_, &Connection::dialogRequested, this,
            [this](ConnectionDialog dialog) { emit dialogRequested(connectionDialogName(dialog)); });
    // Re-emits the flag's change as this object's own NOTIFY signal, so QML bound to isOrdering
    // here updates.
    connect(&flags_, &HomeFlags::isOrderingChanged, this, &HomeController::isOrderingChanged);
}

HomeController::~HomeController() = default;

// Returns at once; started_ turns true only if onInit reaches its end.
void HomeController::onStart() {
    spawn(onInit(), QStringLiteral("HomeController.onInit"));
}

QCoro::Task<> HomeController::onInit() {
    // self goes null if the controller is destroyed, and alive() turns false once onClose runs.
    // gone() is checked after every await because either can happen while the coroutine is
    // suspended.
    QPointer<HomeController> self(this);
    const auto gone = [&self] { return !self || !self->alive(); };

    // Any earlier pair of animations is released first, so a second start does not stack them.
    startAnimations();
    // isStarting stays true until endStartupPhase runs kStartPhase (6 s) later; during that time
    // onSelectNodeTapped refuses the press.
    flags_.setIsStarting(true);
    // Every 5 s the notice index moves on to the next unread notice.
    noticeTickerTimer_ = Clock::periodic(kNoticeTickerInterval, this, [this] { advanceNoticeTicker(); });
    // A synchronous hook, so it has its own try instead of startStep.
    if (hooks_.findPlansPage) {
        try {
            hooks_.findPlansPage();
        } catch (const std::exception& e) {
            logWarning(lcShell()) << "home start: the plans page failed:" << e.what();
        }
    }

    // Defaults to true: a missing value or a failed read both count as a first open.
    bool firstOpen = true;
    co_await startStep("IS_FIRST_OPEN", [&]() -> QCoro::Task<> {
        firstOpen = (co_await getBoolPreference(pref::IS_FIRST_OPEN)).value_or(true);
    });
    if (gone()) co_return;
    // Saved modes are restored only while the data is still marked as loading.
    if (flags_.isDataLoading()) {
        co_await restoreSavedModes();
        if (gone()) co_return;
    }
    // The app pointer is captured by value, so the step does not rely on this object's Targets.
    co_await startStep("the geo database", [app = t_.app] { return promoteVerifiedGeoIpDatabase(app); });
    if (gone()) co_return;

    // The loading flags are cleared only once every earlier step has finished or failed.
    flags_.setIsRefreshing(false);
    flags_.setIsDataLoading(false);
    sessionState().setSignedOut(false);
    startAutoRefreshTimer();
    // Not awaited: the start goes on while IS_FIRST_OPEN = false is being stored.
    if (firstOpen) spawn(clearFirstOpenFlag(), QStringLiteral("IS_FIRST_OPEN"));

    // Defaults to true, so a failed read runs the tour.
    bool tourDue = false;
    co_await startStep("FIRST_TIME_OPEN_HOME", [&]() -> QCoro::Task<> {
        tourDue = (co_await getBoolPreference(pref::FIRST_TIME_OPEN_HOME)).value_or(true);
    });
    if (gone()) co_return;
    if (tourDue) {
        // -1 without an app, which fails the range check below.
        const int group = t_.app ? t_.app->selectedGroupIndex() : -1;
        const NodeGroupMap groups = t_.servers ? t_.servers->groups() : NodeGroupMap{};
        // The selected group must index the current groups, e.g. index 2 passes with 3 groups and
        // index 3 does not.
        if (hooks_.findFastestInGroup && group >= 0 && group < int(groups.size())) {
            co_await startStep("the fastest node", [&]() -> QCoro::Task<> {
                // The group's key (.first) is what the hook is asked about.
                const auto index = co_await hooks_.findFastestInGroup(groups[size_t(group)].first);
                // self is re-checked because the await may outlast the controller; no answer
                // leaves the selection as it was.
                if (index && self && t_.app) t_.app->setSelectedNodeIndex(*index);
            });
            if (gone()) co_return;
        }
        // The tour runs 100 ms later, and is dropped if the controller is gone by then.
        Clock::singleShot(kTourDelay, this, [this] { startHomeTour(); });
        // Stored false so the tour runs only once; not awaited.
        spawn(setPreference(pref::FIRST_TIME_OPEN_HOME, false), QStringLiteral("FIRST_TIME_OPEN_HOME"));
    } else if (t_.app) {
        t_.app->setTourPending(false);
    }

    if (hooks_.ensureInviteCode) spawn(hooks_.ensureInviteCode(this), QStringLiteral("ensureInviteCode"));
    // A full refresh runs on later opens only; a first open skips it.
    if (!firstOpen && hooks_.refreshAll) spawn(hooks_.refreshAll(true, true), QStringLiteral("refreshAll"));
    if (hooks_.addTrayListener)
        hooks_.addTrayListener(this, [self](const QString& key) {
            if (self) self->onTrayProxyItemClicked(key);
        });
    refreshTrayMenu(t_.core);
    Clock::singleShot(kStartPhase, this, [this] { endStartupPhase(); });
    started_ = true;
}

// Four steps run in order: the refresh from stored copies, the leftover capture, the latency maps
// and the saved modes. Each one can fail alone without stopping the rest.
QCoro::Task<> HomeController::restoreSavedModes() {
    QPointer<HomeController> self(this);
    const auto gone = [&self] { return !self || !self->alive(); };

    if (hooks_.refreshAll) {
        co_await startStep("the refresh from stored copies",
                           [this]() -> QCoro::Task<> { co_await hooks_.refreshAll(false, true); });
        if (gone()) co_return;
    }

    // A capture left by an earlier run: the client starts disconnected. The Windows proxy is
    // cleared only while it is still ours; a TUN capture, or a proxy the user set since, leaves it.
    co_await startStep("the capture left behind", [this, self]() -> QCoro::Task<> {
        QPointer<CoreService> core = t_.core;
        // Nothing to do when the core is gone or the capture flag is not set.
        if (!core || !co_await core->readSystemProxyFlag()) co_return;
        // Ours is the port the earlier run set; the core's may differ by now (a profile applied at
        // this start leaves it 0 until the next connect's port check).
        std::optional<CoreGeneralConfig> config = core->generalConfig();
        // A saved port overrides the core's; without a core config, a default one is made just to
        // carry that port.
        if (const auto port = savedOurProxyPort()) {
            if (!config) config = CoreGeneralConfig{};
            config->port = *port;
        }
        const bool ours = co_await registryHelper_.isSystemProxyStillOurs(config);
        // The core and self are re-checked after the await before either is used.
        if (!core || !self) co_return;
        if (ours) {
            logInfo(lcShell()) << "home start: clearing the system proxy left by an earlier run";
            co_await core->disableSystemProxy();
        } else {
            logInfo(lcShell())
                << "home start: the Windows proxy is not ours, only the capture flag is cleared";
            // The setting saved before our change is older than the one in place now: it must not
            // come back at the next disconnect.
            QFile::remove(savedUserProxySettingPath());
            co_await core->setSystemProxyFlag(false);
        }
    });
    if (gone()) co_return;

    if (hooks_.loadPingMaps) {
        co_await startStep("the latency maps", [this]() -> QCoro::Task<> { co_await hooks_.loadPingMaps(); });
        if (gone()) co_return;
    }

    // Defaults are rule false and tun true. If the second read throws, rule keeps the value read
    // and tun keeps its default.
    bool rule = false;
    bool tun = true;
    co_await startStep("the saved modes", [&]() -> QCoro::Task<> {
        rule = (co_await getBoolPreference(pref::SELECT_SERVER_MODE)).value_or(false);
        tun = (co_await getBoolPreference(pref::TUN_MODE)).value_or(true);
    });
    // Without an app, nothing is applied.
    if (gone() || !t_.app) co_return;
    t_.app->setRuleMode(rule);
    t_.app->setTunMode(tun);
}

QCoro::Task<> HomeController::clearFirstOpenFlag() {
    co_await setPreference(pref::IS_FIRST_OPEN, false);
}

void HomeController::startAutoRefreshTimer() {
    // The old timer is deleted later, so only one periodic refresh runs: refreshAll(true, false)
    // every 60 s.
    if (autoRefreshTimer_) autoRefreshTimer_->deleteLater();
    autoRefreshTimer_ = Clock::periodic(kAutoRefreshInterval, this, [this] {
        if (hooks_.refreshAll) spawn(hooks_.refreshAll(true, false), QStringLiteral("refreshAll"));
    });
}

// Wraps around: with 3 unread the index goes 0, 1, 2, 0; with none unread it stays 0.
void HomeController::advanceNoticeTicker() {
    const int unread = t_.notices ? int(t_.notices->unreadNotices().size()) : 0;
    flags_.setNoticeIndex(unread > 0 && flags_.noticeIndex() < unread - 1 ? flags_.noticeIndex() + 1 : 0);
}

void HomeController::onClose() {
    // Set first, so a start still running stops after its next await.
    closed_ = true;
    for (QTimer* timer : {autoRefreshTimer_.data(), noticeTickerTimer_.data()}) {
        if (!timer) continue;
        timer->stop();
        timer->deleteLater();
    }
    // Cleared so autoRefreshTimer() and noticeTickerTimer() return null after the close.
    autoRefreshTimer_.clear();
    noticeTickerTimer_.clear();
    if (hooks_.cancelOrderStatusTimer) hooks_.cancelOrderStatusTimer();
    if (hooks_.removeTrayListener) hooks_.removeTrayListener(this);
}

void HomeController::startAnimations() {
    // Stops and frees any earlier pair before making new ones.
    releaseAnimations();
    // Turns from 0 to 1 every 2 s.
    spin_ = new QVariantAnimation(this);
    spin_->setDuration(int(kAnimationPeriod.count()));
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    // A loop count of -1 makes the animation repeat until it is stopped.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, &HomeController::spinValueChanged);
    spin_->start();
    // Forth in 2 s and back in 2 s, without end: the bell swings linearly from -0.04 to +0.04 turns.
    shake_ = new QVariantAnimation(this);
    // 4000 ms per cycle, with the value reaching 1.0 at the midpoint and back to 0.0 at the end.
    shake_->setDuration(int(2 * kAnimationPeriod.count()));
    shake_->setStartValue(0.0);
    shake_->setKeyValueAt(0.5, 1.0);
    shake_->setEndValue(0.0);
    shake_->setLoopCount(-1);
    connect(shake_, &QVariantAnimation::valueChanged, this, &HomeController::shakeAnimationChanged);
    shake_->start();
}

void HomeController::releaseAnimations() {
    // Each animation is stopped before its deferred delete so it emits no further values. The
    // pointers are then cleared so the getters fall back to their rest values.
    for (QVariantAnimation* animation : {spin_.data(), shake_.data()}) {
        if (!animation) continue;
        animation->stop();
        animation->deleteLater();
    }
    spin_.clear();
    shake_.clear();
}

qreal HomeController::spinValue() const {
    return spin_ ? spin_->currentValue().toReal() : 0.0;
}

qreal HomeController::shakeAnimation() const {
    // Without an animation t is 0.5, which gives 0 turns; t = 0 gives -0.04, t = 1 gives +0.04.
    const qreal t = shake_ ? shake_->currentValue().toReal() : 0.5;
    return -0.04 + 0.08 * t;
}

void HomeController::startHomeTour() {
    if (t_.app) t_.app->setTourPending(false);
    emit homeTourRequested();
}

QString HomeController::formatConnectedTime(qint64 seconds) {
    // Qualified, because an unqualified call here would find this static member and call itself.
    return kivo::formatConnectedTime(seconds);
}

void HomeController::onAppLifecycleChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) onWindowFocus();
}

// The try covers only the synchronous creation and spawning of the tasks, not failures inside them
// once they run.
void HomeController::onWindowFocus() {
    try {
        if (hooks_.refreshHome) spawn(hooks_.refreshHome(false), QStringLiteral("refreshHome"));
        if (hooks_.refreshPromotion) spawn(hooks_.refreshPromotion(), QStringLiteral("refreshPromotion"));
    } catch (const std::exception& e) {
        logInfo(lcShell()) << "the refresh on focus failed:" << e.what();
    }
}

void HomeController::onAppResumed(Qt::ApplicationState state) {
    // Recomputed from connectStartMs, e.g. a start at 1,000,000 ms with now at 1,125,500 ms gives
    // 125 s (the division truncates).
    if (state != Qt::ApplicationActive) return;
    // Whatever the 1 s counter reached while the process slept; only a running connection has a
    // start to count from.
    if (t_.app && t_.app->connected())
        t_.app->setConnectedSeconds(int((Clock::nowMs() - t_.app->connectStartMs()) / 1000));
    if (hooks_.maybeShowNoticePopup) hooks_.maybeShowNoticePopup(this);
}

void HomeController::onConnectPressed() {
    // Like most forwarders below, this starts the connection's coroutine and does not await it;
    // the ones that call plainly run synchronously.
    spawn(connection_.onConnectPressed(), QStringLiteral("onConnectPressed"));
}

void HomeController::toggleConnection() {
    spawn(connection_.toggleConnection(), QStringLiteral("toggleConnection"));
}

void HomeController::switchProxyMode(bool rule) {
    spawn(connection_.switchProxyMode(rule), QStringLiteral("switchProxyMode"));
}

void HomeController::switchTunMode(bool tun) {
    spawn(connection_.switchTunMode(tun), QStringLiteral("switchTunMode"));
}

void HomeController::showTunWarningDialog() {
    connection_.showTunWarningDialog();
}

void HomeController::onTunWarningContinue() {
    connection_.onTunWarningContinue();
}

void HomeController::selectNode(int groupIndex, int nodeIndex) {
    spawn(connection_.selectNode(groupIndex, nodeIndex), QStringLiteral("selectNode"));
}

void HomeController::onTrayProxyItemClicked(const QString& key) {
    spawn(connection_.onTrayProxyItemClicked(key), QStringLiteral("onTrayProxyItemClicked"));
}

void HomeController::onTrayServerSelected(int groupIndex, int nodeIndex) {
    connection_.onTrayServerSelected(groupIndex, nodeIndex);
}

void HomeController::onTrayGlobalModeSelected() {
    spawn(connection_.onTrayGlobalModeSelected(), QStringLiteral("onTrayGlobalModeSelected"));
}

void HomeController::onTrayRuleModeSelected() {
    spawn(connection_.onTrayRuleModeSelected(), QStringLiteral("onTrayRuleModeSelected"));
}

HomeController* startHomeController(QObject* page, HomeController::Targets targets, HomeFlags& flags,
                                    Connection& connection, HomeHooks hooks) {
    // Placing the controller in the registry is what gets its start run.
    return registry().put<HomeController>(
        new HomeController(page, std::move(targets), flags, connection, std::move(hooks)));
}

HomeController* HomeStart::begin(QObject* page) {
    HomeController* home = startHomeController(page, targets_, flags_, connection_, hooks_);
    // A guarded pointer, so current() becomes null once this controller is destroyed.
    started_ = home;
    return home;
}

// The registry holds it only for its name (the sign-out removes it by name).
HomeController* HomeStart::current() const {
    return started_.data();
}

} // namespace kivo
