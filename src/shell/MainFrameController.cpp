/*
 * Runs the signed-in tab frame. TabController moves a fractional `value` between tabs, either by a
 * QVariantAnimation on the ease curve or by drag and release, and MainFrameController derives the
 * selected tab from that value. On start the frame controller follows the tab controller's signals
 * and registers workers that store the app controller's mode and node choices as preferences; each
 * save is spawned and never awaited. Focus and lifecycle changes go to the frame hooks until the
 * close, which disposes the tab controller. MainFrameStart makes and registers each frame's
 * controller.
 */
#include "shell/MainFrameController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"

#include <QCoroSignal>
#include <QPointF>
#include <QQmlEngine>
#include <cmath>

namespace kivo {
namespace {

// Starts the preference write as a spawned task named "savePreference"; the worker that calls it
// does not wait for the write.
template <class T> void store(Pref<T> key, typename Pref<T>::Value value) {
    spawn(setPreference(key, std::move(value)), QStringLiteral("savePreference"));
}

} // namespace

// ---- TabController ----

TabController::TabController(int length, QObject* parent)
    : QObject(parent)
    , length_(length) {}

TabController::~TabController() = default;

QEasingCurve TabController::curve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return c;
}

// Rounds to the nearest tab unless the release is a fling, which goes to the next whole tab in its
// direction. For example, 1.3 at velocity 1.0 gives ceil 2, and at velocity 0 gives 1. The 1e-6
// nudge keeps a value resting on a tab from skipping one: 2.0000001 flung forward gives
// ceil(1.9999991) = 2. The result is clamped to 0 .. length − 1.
int TabController::settleTarget(qreal value, qreal velocity, int length) {
    int target = int(std::lround(value));
    if (velocity > kFlingVelocity) target = int(std::ceil(value - 1e-6));
    if (velocity < -kFlingVelocity) target = int(std::floor(value + 1e-6));
    return std::clamp(target, 0, length - 1);
}

void TabController::setValue(qreal v) {
    // qFuzzyCompare does not work against zero, so both sides are shifted by 1. An equal value
    // emits nothing.
    if (qFuzzyCompare(v + 1, value_ + 1)) return;
    value_ = v;
    emit valueChanged();
}

void TabController::setIndex(int i) {
    if (i == index_) return;
    index_ = i;
    emit indexChanged();
}

// Clears anim_ before stopping, so the old animation's handlers, which compare themselves with
// anim_, no longer act. `settled` lets an animateTo that is waiting on this move complete.
void TabController::stop() {
    if (!anim_) return;
    QVariantAnimation* old = anim_;
    anim_ = nullptr;
    old->stop();
    old->deleteLater();
    emit indexIsChangingChanged();
    emit settled();
}

// The index is set before the animation, so `index` already reads the target while `value` is
// still travelling.
QCoro::Task<> TabController::animateTo(int index, std::chrono::milliseconds duration) {
    if (disposed_ || index < 0 || index >= length_) co_return;
    stop();
    setIndex(index);
    const int ms = Clock::scaled(duration);
    // A scaled duration of zero or less, or a value already on the index, jumps there and settles
    // without an animation.
    if (ms <= 0 || qFuzzyCompare(value_ + 1, qreal(index) + 1)) {
        setValue(index);
        emit settled();
        co_return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(value_);
    anim->setEndValue(qreal(index));
    anim->setDuration(ms);
    anim->setEasingCurve(curve());
    // Ticks from an animation that has been replaced are dropped.
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant& v) {
        if (anim == anim_) setValue(v.toReal());
    });
    // Only the current animation ends the move. It pins `value` to the whole index before emitting
    // `settled`.
    connect(anim, &QAbstractAnimation::finished, this, [this, anim, index] {
        if (anim != anim_) return;
        anim_ = nullptr;
        anim->deleteLater();
        setValue(index);
        emit indexIsChangingChanged();
        emit settled();
    });
    anim_ = anim;
    // These pointers let the waiting loop notice that the controller or the animation was
    // destroyed while it was suspended.
    QPointer<TabController> self(this);
    QPointer<QVariantAnimation> watched(anim);
    anim->start();
    emit indexIsChangingChanged();
    // Ends with this move, or with the one that replaces it, or with the release.
    while (self && watched && anim_ == watched.data())
        co_await qCoro(this, &TabController::settled);
}

// Each drag step stops any running move and clamps the value to the tab range. draggingChanged
// fires only on the first step of a drag.
void TabController::dragTo(qreal value) {
    if (disposed_) return;
    stop();
    if (!dragging_) {
        dragging_ = true;
        emit draggingChanged();
    }
    setValue(std::clamp(value, qreal(0), qreal(length_ - 1)));
}

// The settle is spawned and not awaited, so release returns at once.
void TabController::release(qreal velocity) {
    if (disposed_) return;
    if (dragging_) {
        dragging_ = false;
        emit draggingChanged();
    }
    spawn(animateTo(settleTarget(value_, velocity, length_)), QStringLiteral("settleTab"));
}

// After this, animateTo, dragTo and release return without acting.
void TabController::dispose() {
    stop();
    disposed_ = true;
}

// ---- MainFrameController ----

QStringList MainFrameController::tabLabelKeys() {
    return {QStringLiteral("home"), QStringLiteral("nodes"), QStringLiteral("plans"),
            QStringLiteral("profile")};
}

// The alpha of 80 is on the 0–255 scale.
ThemeData MainFrameController::frameTheme(const ThemeData& base) {
    ThemeData theme = base;
    theme.colorScheme.secondary = QColor(0xC5, 0x55, 0x8E, 80);
    return theme;
}

MainFrameController::MainFrameController(FrameHooks* hooks, AppController* app, ServerController* servers,
                                         QObject* parent)
    : Controller(parent)
    , hooks_(hooks)
    , tabs_(new TabController(kTabCount, this))
    , app_(app)
    , servers_(servers) {}

MainFrameController::~MainFrameController() = default;

void MainFrameController::onStart() {
    if (started_) return;
    started_ = true;
    // `settled` also covers a move stopped part-way. There `value` may not change, but
    // indexIsChanging turns false, so the final rounding must run then.
    connect(tabs_, &TabController::valueChanged, this, &MainFrameController::followTabAnimation);
    connect(tabs_, &TabController::settled, this, &MainFrameController::followTabAnimation);

    if (app_) {
        // Workers; none runs for the changes of a reset (the sign-out has just cleared the store).
        ever(app_.data(), &AppController::selectedNodeIndexChanged, this, [this] { saveSelectedNode(); });
        ever(app_.data(), &AppController::selectedGroupIndexChanged, this, [this] { saveSelectedGroup(); });
        ever(app_.data(), &AppController::ruleModeChanged, this, [this] {
            logDebug(QStringLiteral("保存smartMode: %1").arg(app_->ruleMode() ? "true" : "false"), lcShell());
            store(pref::SELECT_SERVER_MODE, app_->ruleMode());
        });
        ever(app_.data(), &AppController::tunModeChanged, this, [this] {
            logDebug(QStringLiteral("保存tunMode: %1").arg(app_->tunMode() ? "true" : "false"), lcShell());
            store(pref::TUN_MODE, app_->tunMode());
        });
        ever(app_.data(), &AppController::unreadNoticeCountChanged, this, [this] {
            logDebug(QStringLiteral("通知数量改变：%1").arg(app_->unreadNoticeCount()), lcShell());
        });
        spawn(app_->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
    }
}

void MainFrameController::onClose() {
    closed_ = true;
    tabs_->dispose();
}

// The group index selects a (name, nodes) pair of the groups in map order; the node index selects
// within that pair's list.
QString MainFrameController::nodeNameAt(const ServerController* servers, int groupIndex, int nodeIndex) {
    if (!servers) return {};
    const NodeGroupMap& groups = servers->groups();
    if (groupIndex < 0 || groupIndex >= int(groups.size())) return {};
    const QStringList& nodes = groups[size_t(groupIndex)].second;
    if (nodeIndex < 0 || nodeIndex >= nodes.size()) return {};
    return nodes.at(nodeIndex);
}

void MainFrameController::saveSelectedNode() {
    const int index = app_->selectedNodeIndex();
    logDebug(QStringLiteral("保存selectedNodeIndex: %1").arg(index), lcShell());
    store(pref::SELECT_SERVER_INDEX, index);
    saveSelectedServerName();
}

void MainFrameController::saveSelectedGroup() {
    const int index = app_->selectedGroupIndex();
    logDebug(QStringLiteral("保存selectedGroupIndex: %1").arg(index), lcShell());
    store(pref::SELECT_SERVER_GROUP_INDEX, index);
    // The name follows the pair: the same node index in another group is another node.
    saveSelectedServerName();
}

void MainFrameController::saveSelectedServerName() {
    const QString name = nodeNameAt(servers_, app_->selectedGroupIndex(), app_->selectedNodeIndex());
    // An index out of range leaves the stored name as it was.
    if (!name.isEmpty()) store(pref::SELECT_SERVER_NAME, name);
}

QCoro::Task<> MainFrameController::switchTab(int index) {
    try {
        // Exceptions from the animation are logged and not passed on.
        if (!started_ || closed_) co_return;
        co_await tabs_->animateTo(index);
    } catch (const std::exception& e) {
        logInfo(lcShell()) << "切换标签失败:" << e.what();
    }
}

void MainFrameController::tapTab(int index) {
    spawn(switchTab(index), QStringLiteral("switchTab"));
}

void MainFrameController::followTabAnimation() {
    const qreal v = tabs_->value();
    int i = tabIndex_;
    while (v - i > 0.5)
        ++i;
    while (v - i < -0.5)
        --i;
    // When a move has ended the selected tab is the view's, whatever the ticks were.
    if (!tabs_->indexIsChanging() && !tabs_->dragging()) i = int(std::lround(v));
    setTabIndex(i);
}

void MainFrameController::setTabIndex(int i) {
    if (i == tabIndex_) return;
    tabIndex_ = i;
    emit tabIndexChanged();
}

void MainFrameController::onWindowFocus() {
    if (closed_) return;
    if (hooks_) hooks_->onWindowFocus();
}

// QML passes the state as an int, and it is cast back for the hooks.
void MainFrameController::onAppLifecycleChanged(int state) {
    if (closed_) return;
    // Turning active is the window's focus on a desktop: onWindowFocus has it already.
    if (state == Qt::ApplicationActive) return;
    if (hooks_) hooks_->onAppLifecycleChanged(Qt::ApplicationState(state));
}

// Example: a window 424 wide gives w = 360, a selected pill of 120 and icon boxes of 80. One pill
// and three boxes fill w exactly.
qreal MainFrameController::tabButtonWidth(qreal windowWidth, bool selected) {
    const qreal w = windowWidth - 64;
    return selected ? w / 3 : w * 2 / 9;
}

// ---- the frame's making ----

MainFrameController* MainFrameStart::begin() {
    // Without the app-wide controllers, the frame stores no selections.
    auto* controller = controllers_ ? new MainFrameController(hooks_, controllers_->app, controllers_->server)
                                    : new MainFrameController(hooks_);
    // frame_ is a QPointer, so frame() turns null once this controller is destroyed.
    frame_ = controller;
    return registry().put(controller);
}

} // namespace kivo
