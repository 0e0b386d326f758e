#pragma once

#include "data/Controller.h"
#include "shell/AppTheme.h"

#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <chrono>
#include <functional>

namespace kivo {

class AppController;
class ServerController;
struct AppControllers;

// The tab view's controller: a fixed number of tabs, the selected index, and the value that runs
// from 0 to length − 1 as the view moves between tabs, whether an animation moves it (animateTo) or
// the user drags the view (dragTo, then release). The view follows `value`; nothing else moves it.
class TabController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int length READ length CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool indexIsChanging READ indexIsChanging NOTIFY indexIsChangingChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
public:
    static constexpr std::chrono::milliseconds kDuration{300};
    // A release faster than this (tabs per second) moves on to the next tab in its direction.
    static constexpr qreal kFlingVelocity = 0.8;

    explicit TabController(int length, QObject* parent = nullptr);
    ~TabController() override;

    int length() const { return length_; }
    int index() const { return index_; }
    bool indexIsChanging() const { return anim_ && anim_->state() == QAbstractAnimation::Running; }
    qreal value() const { return value_; }
    bool dragging() const { return dragging_; }

    // The cubic ease (0.25, 0.1, 0.25, 1.0).
    static QEasingCurve curve();

    // Moves `value` to the index over `duration` on the ease curve; the index is the new one at once.
    // Completes when the move ends (also when another move replaces it).
    QCoro::Task<> animateTo(int index, std::chrono::milliseconds duration = kDuration);
    // The view's position while the user drags it (tabs, 0 .. length − 1); stops a running move.
    Q_INVOKABLE void dragTo(qreal value);
    // The drag ended at this velocity (tabs per second, positive towards higher indices): settles on
    // the tab settleTarget picks.
    Q_INVOKABLE void release(qreal velocity);
    static int settleTarget(qreal value, qreal velocity, int length);

    // The close hook's release: stops the move; the controller does nothing from then on.
    void dispose();
    bool disposed() const { return disposed_; }

signals:
    void indexChanged();
    void indexIsChangingChanged();
    void valueChanged();
    void draggingChanged();
    // A move came to its end (value is a whole index again).
    void settled();

private:
    void setValue(qreal v);
    void setIndex(int i);
    void stop();

    int length_;
    int index_ = 0;
    qreal value_ = 0;
    bool dragging_ = false;
    bool disposed_ = false;
    QPointer<QVariantAnimation> anim_;
};

// What the frame tells the pages above the shell: the composition root implements it and hands it
// in, so the root cannot leave one of them out.
class FrameHooks {
public:
    virtual ~FrameHooks() = default;
    // The home controller's handlers (the quick home refresh, then the promotion refresh).
    virtual void onWindowFocus() = 0;
    virtual void onAppLifecycleChanged(Qt::ApplicationState state) = 0;
};

// The signed-in tab frame's controller: the selected tab, which follows the tab view's movement one
// step each time it passes half-way; switchTab; and the workers that save the mode and node choices
// whenever they change.
class MainFrameController : public Controller {
    Q_OBJECT
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(kivo::TabController* tabController READ tabController CONSTANT)
public:
    static constexpr int kTabCount = 4;
    // The tabs in order (label keys).
    Q_INVOKABLE static QStringList tabLabelKeys();
    // The frame's theme: the app's, its scheme's secondary colour 0xC5558E at alpha 80.
    Q_INVOKABLE static kivo::ThemeData frameTheme(const kivo::ThemeData& base);

    // The selections it stores are the app controller's and the server list's (none: nothing stored).
    // Without hooks (a host with no pages above the shell) the focus and state go nowhere.
    explicit MainFrameController(FrameHooks* hooks = nullptr, AppController* app = nullptr,
                                 ServerController* servers = nullptr, QObject* parent = nullptr);
    ~MainFrameController() override;

    int tabIndex() const { return tabIndex_; }
    TabController* tabController() const { return tabs_; }

    // Start hook: follows the tab animation, registers the workers on the app-wide controllers,
    // starts the custom-translation load. Close hook: releases the tab controller.
    void onStart() override;
    void onClose() override;

    // Moves the tab view to `index` (300 ms, the ease curve); completes when it got there. Never
    // fails outward: before the start, after the close or for an index out of range, nothing happens.
    QCoro::Task<> switchTab(int index);
    // A tab button's tap (started, not awaited).
    Q_INVOKABLE void tapTab(int index);
    // The tab view's listener: the selected tab follows the view while it is more than half a tab
    // away (several tabs in one tick when the ticks are coarse), and is the view's tab when a move
    // ends.
    void followTabAnimation();

    // The back guard: leaving is always allowed.
    Q_INVOKABLE bool allowBackNavigation() const { return true; }

    // The window's focus and the application's state, handed to the home controller. Focus comes
    // with the application turning active on a desktop; that one is handled as the focus only.
    Q_INVOKABLE void onWindowFocus();
    Q_INVOKABLE void onAppLifecycleChanged(int state);

    // A tab button's width for a window width: the selected pill (w / 3) or an icon box (w × 2 / 9),
    // w being the window width less 64.
    Q_INVOKABLE static qreal tabButtonWidth(qreal windowWidth, bool selected);

    // The first worker's name lookup: the node at (group, node) of the groups in map order; empty
    // when either index is out of range.
    static QString nodeNameAt(const ServerController* servers, int groupIndex, int nodeIndex);

signals:
    void tabIndexChanged();

private:
    void setTabIndex(int i);
    void saveSelectedNode();
    void saveSelectedGroup();
    void saveSelectedServerName();

    FrameHooks* const hooks_;
    TabController* tabs_;
    int tabIndex_ = 0;
    QPointer<AppController> app_;
    QPointer<ServerController> servers_;
    bool started_ = false;
    bool closed_ = false;
};

// The frame's making: the page factory asks it for the controller of each "/fullapp" route it
// opens, which it registers by name (the router removes it with the route; the tests and the
// benchmarks look it up). Made by the start-up with the root's frame hooks and the app-wide
// controllers (filled by the time a frame starts; none in a host without them).
class MainFrameStart : public QObject {
    Q_OBJECT
public:
    explicit MainFrameStart(FrameHooks* hooks, const AppControllers* controllers = nullptr,
                            QObject* parent = nullptr)
        : QObject(parent)
        , hooks_(hooks)
        , controllers_(controllers) {}
    // A new frame's controller, registered (its start runs).
    MainFrameController* begin();
    // The running frame; none before its start and after its removal.
    MainFrameController* frame() const { return frame_.data(); }
    FrameHooks* hooks() const { return hooks_; }

private:
    FrameHooks* hooks_;
    const AppControllers* controllers_;
    QPointer<MainFrameController> frame_;
};

} // namespace kivo
