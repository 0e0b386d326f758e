// The tab frame: the selected tab following the tab view (by switchTab and by swipe, on fine and
// coarse animation clocks), the save workers, the frame's start with its custom-translation load
// against the dev backend, the window focus, and the frame and the no-internet page loaded as QML.
#include "account/ProfilePageController.h"
#include "account/SessionService.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "engine/Connection.h"
#include "shell/AppServices.h"
#include "shell/MainFrameController.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/ShellSeams.h"
#include "shell/Startup.h"
#include "shell/TrayMenu.h"
#include "support/DevBackend.h"
#include "support/HostTabs.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"
#include "support/IdleConnection.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// The animations' clock, one for the process: moved by hand, one tick of so many milliseconds a
// step, or running on its own with the wall clock (for the pages under the mouse).
class SteppedAnimationClock : public QAnimationDriver {
public:
    SteppedAnimationClock() {
        connect(&ticker_, &QTimer::timeout, this, [this] {
            now_ = base_ + wall_.elapsed();
            advance();
        });
        install();
    }
    // Since the driver's start, as the animation timer expects.
    qint64 elapsed() const override { return now_ - startedAt_; }
    void step(int ms) {
        // A started animation joins the timers on the next turn of the event loop.
        QCoreApplication::processEvents();
        now_ += ms;
        advance();
    }
    void run(bool on) {
        if (on) {
            base_ = now_;
            wall_.start();
            ticker_.start(16);
        } else {
            ticker_.stop();
        }
    }

protected:
    void start() override {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
    qint64 base_ = 0;
    QElapsedTimer wall_;
    QTimer ticker_;
};

SteppedAnimationClock& animationClock() {
    static auto* clock = new SteppedAnimationClock;
    return *clock;
}

// What the selected tab was after each tick, with the animation's value then.
struct TabTrace {
    QList<int> indices;   // distinct values in order
    QList<qreal> valueAt; // the value when each of them was first seen
};

QString fixture(const QString& name) {
    return sourceDir() + QStringLiteral("/tests/data/fixtures/api/") + name;
}

// One set of the shell's services for the test binary, as in the client.
std::unique_ptr<AppServices>& servicesSlot() {
    static std::unique_ptr<AppServices> slot;
    return slot;
}

// The page factory of a frame without the composition root: the frame's controller from its start,
// the tabs' as HostTabs makes them.
struct FramePages : PageControllers {
    explicit FramePages(MainFrameStart& frames)
        : frames_(frames) {}
    QObject* forRoute(const QString& route) override {
        QObject* frame = route == QLatin1String("/fullapp") ? frames_.begin() : nullptr;
        if (frame) QQmlEngine::setObjectOwnership(frame, QQmlEngine::CppOwnership);
        return frame;
    }
    QObject* forTab(int tab, QObject* host) override { return tabs_.forTab(tab, host); }

private:
    MainFrameStart& frames_;
    HostTabs tabs_;
};

struct FramePage {
    AppServices& services = *servicesSlot();
    std::unique_ptr<MainFrameStart> frameStart;
    std::unique_ptr<FramePages> pages;
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window;
    // The frame's hooks go to its factory, as the composition root gives it to the engine.
    explicit FramePage(const QByteArray& body, const AppControllers& controllers, int width = 400,
                       FrameHooks* hooks = nullptr)
        : frameStart(std::make_unique<MainFrameStart>(hooks, &controllers))
        , pages(std::make_unique<FramePages>(*frameStart)) {
        prepareQmlEngine(*engine);
        exposeToQml(*engine, services);
        exposeToQml(*engine, controllers);
        exposeToQml(*engine, pages.get(), PageControllers::staticMetaObject);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport KivoVPN\nWindow { width: " + QByteArray::number(width) +
                              "; height: 800; visible: true\n" + body + "\n}",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qWarning().noquote() << component.errorString();
        // No route holds the frame here: its controller goes with the window, as with its route.
        if (window)
            QObject::connect(window.get(), &QObject::destroyed, [] { registry().remove<MainFrameController>(); });
    }
    ~FramePage() {
        window.reset();
        engine.reset();
    }
    // Searched through the visual tree: a Repeater's delegates are no QObject children of it.
    QQuickItem* item(const QString& name) const { return QmlDriver(window.get()).find(name); }
};

QCoro::Task<> switchAndMark(MainFrameController* frame, int target, bool* done) {
    co_await frame->switchTab(target);
    *done = true;
}

} // namespace

class TestMainFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<ApiClient> client_;
    AppControllers controllers_;
    // The profile tab's sign-out, over a connection without a core.
    HomeFlags flags_;
    std::unique_ptr<IdleConnection> connection_;
    std::unique_ptr<SessionService> session_;

    void startControllers(ApiClient& client) {
        registry().clear();
        controllers_ = constructAppControllerSet(client);
        registerAppControllerSet(registry(), controllers_);
        session_.reset();
        connection_ = std::make_unique<IdleConnection>(Connection::Targets{&flags_, controllers_.app, nullptr, nullptr, nullptr, nullptr});
        session_ = std::make_unique<SessionService>(
            SessionService::Targets{controllers_, flags_, connection_->connection, servicesSlot()->router});
        // The profile tab's controller, made on its first look-up as the composition root makes it.
        registry().lazyPut<ProfilePageController>([this] {
            return new ProfilePageController(
                {controllers_.user, controllers_.app, controllers_.subscribe, nullptr, {}, nullptr, nullptr, *client_},
                *session_, connection_->connection);
        });
        controllers_.server->setGroups({{QStringLiteral("HK"), {QStringLiteral("a"), QStringLiteral("b")}},
                                        {QStringLiteral("JP"), {QStringLiteral("c"), QStringLiteral("d")}}});
    }

    MainFrameController* startFrame() {
        auto* frame = new MainFrameController(nullptr, controllers_.app, controllers_.server);
        registry().put(frame);
        return frame;
    }

    // Prefs as they stand, for a comparison of before and after.
    QVariantMap prefs(const QStringList& keys) {
        QVariantMap out;
        for (const QString& k : keys) {
            if (auto v = prefString(k))
                out[k] = *v;
            else if (auto i = prefInt(k))
                out[k] = *i;
            else if (auto b = prefBool(k))
                out[k] = *b;
        }
        return out;
    }

    static QStringList savedKeys() {
        return {pref::SELECT_SERVER_INDEX.name(), pref::SELECT_SERVER_NAME.name(),
                pref::SELECT_SERVER_GROUP_INDEX.name(), pref::SELECT_SERVER_MODE.name(),
                pref::TUN_MODE.name()};
    }

private slots:
    void cleanupTestCase() { servicesSlot().reset(); }
    void initTestCase() {
        servicesSlot() = std::make_unique<AppServices>(InstallSettings{});
        setupTypography(servicesSlot()->typography);
        animationClock().run(true);
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        client_ = std::make_unique<ApiClient>(InstallSettings{});
        startControllers(*client_);
    }

    void cleanup() {
        animationClock().run(true);
        registry().clear();
        client_.reset();
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
        data_.reset();
    }

    // switchTab(1) from the home tab: the nodes tab is selected on the first tick past half-way,
    // not before. switchTab(3): the selection steps through 1 and 2 to 3, and the move takes 300 ms.
    void switchTabFollowsHalfWay_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("0 -> 1") << 1 << QList<int>{1};
        QTest::newRow("0 -> 3") << 3 << QList<int>{1, 2, 3};
    }
    void switchTabFollowsHalfWay() {
        QFETCH(int, target);
        QFETCH(QList<int>, steps);
        SteppedAnimationClock& clock = animationClock();
        clock.run(false);
        MainFrameController* frame = startFrame();
        TabController* tabs = frame->tabController();

        TabTrace trace;
        qreal previous = 0;
        bool done = false;
        // Started only: the clock below moves it.
        spawn(switchAndMark(frame, target, &done), QStringLiteral("switchTab"));
        QVERIFY(tabs->indexIsChanging());
        QCOMPARE(tabs->index(), target);
        int ms = 0;
        while (tabs->indexIsChanging() && ms < 1000) {
            clock.step(1);
            ++ms;
            const qreal v = tabs->value();
            if (trace.indices.isEmpty() || trace.indices.last() != frame->tabIndex()) {
                if (frame->tabIndex() != 0) {
                    trace.indices << frame->tabIndex();
                    trace.valueAt << v;
                    // The step came on the first tick past its half-way point.
                    const int i = frame->tabIndex();
                    QVERIFY2(v - (i - 1) > 0.5, qPrintable(QStringLiteral("%1 at %2").arg(i).arg(v)));
                    QVERIFY2(previous - (i - 1) <= 0.5,
                             qPrintable(QStringLiteral("%1 late: %2").arg(i).arg(previous)));
                }
            }
            previous = v;
        }
        QCOMPARE(trace.indices, steps);
        // 300 ms on the animation clock, give or take the tick the end falls on.
        QVERIFY2(ms >= 299 && ms <= 302, qPrintable(QString::number(ms)));
        QCOMPARE(tabs->value(), qreal(target));
        QCOMPARE(frame->tabIndex(), target);
        QTRY_VERIFY(done);
    }

    // The curve is the cubic ease (0.25, 0.1, 0.25, 1.0): a quarter of the time covers well under
    // half of the way, the end is reached exactly.
    void curveIsTheCubicEase() {
        const QEasingCurve c = TabController::curve();
        QVERIFY(c.valueForProgress(0.25) > 0.35 && c.valueForProgress(0.25) < 0.45);
        QCOMPARE(c.valueForProgress(1.0), 1.0);
        QVERIFY(c.valueForProgress(0.5) > 0.75);
    }

    // A coarse clock: one tick may carry the view past several half-way points; the selection
    // follows all of them at once and stands on the target at the end.
    void coarseTicksStepSeveralTabs_data() {
        QTest::addColumn<int>("tick");
        QTest::newRow("100 ms ticks") << 100;
        QTest::newRow("one tick past the end") << 1000;
    }
    void coarseTicksStepSeveralTabs() {
        QFETCH(int, tick);
        SteppedAnimationClock& clock = animationClock();
        clock.run(false);
        MainFrameController* frame = startFrame();
        TabController* tabs = frame->tabController();
        frame->tapTab(3);
        QVERIFY(tabs->indexIsChanging());
        clock.step(tick);
        // No step is ever more than half a tab behind the view.
        QVERIFY2(std::abs(tabs->value() - frame->tabIndex()) <= 0.5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(tabs->value()).arg(frame->tabIndex())));
        for (int i = 0; i < 20 && tabs->indexIsChanging(); ++i)
            clock.step(tick);
        QVERIFY(!tabs->indexIsChanging());
        QCOMPARE(frame->tabIndex(), 3);
    }

    // A drag of the view: the selection moves once the view is more than half-way to the next tab,
    // while the finger still holds it; the release settles on a tab.
    void dragFollowsAndSettles_data() {
        QTest::addColumn<qreal>("dragTo");
        QTest::addColumn<qreal>("velocity");
        QTest::addColumn<int>("whileHeld");
        QTest::addColumn<int>("settled");
        QTest::newRow("plans to profile, past half-way") << 2.6 << 0.0 << 3 << 3;
        QTest::newRow("plans, not half-way: back") << 2.4 << 0.0 << 2 << 2;
        QTest::newRow("a fling before half-way goes on") << 2.2 << 2.0 << 2 << 3;
        QTest::newRow("a fling back") << 1.9 << -2.0 << 2 << 1;
    }
    void dragFollowsAndSettles() {
        QFETCH(qreal, dragTo);
        QFETCH(qreal, velocity);
        QFETCH(int, whileHeld);
        QFETCH(int, settled);
        SteppedAnimationClock& clock = animationClock();
        clock.run(false);
        MainFrameController* frame = startFrame();
        TabController* tabs = frame->tabController();
        frame->tapTab(2);
        for (int i = 0; i < 20 && tabs->indexIsChanging(); ++i)
            clock.step(50);
        QCOMPARE(frame->tabIndex(), 2);

        tabs->dragTo(2.0 + (dragTo - 2.0) / 2);
        tabs->dragTo(dragTo);
        QCOMPARE(frame->tabIndex(), whileHeld);
        tabs->release(velocity);
        for (int i = 0; i < 40 && tabs->indexIsChanging(); ++i)
            clock.step(16);
        QCOMPARE(tabs->value(), qreal(settled));
        QCOMPARE(frame->tabIndex(), settled);
    }

    void switchTabNeverFailsOutward() {
        auto* frame = new MainFrameController; // not started: nothing happens
        runTask([frame]() -> QCoro::Task<> { co_await frame->switchTab(2); });
        QCOMPARE(frame->tabIndex(), 0);
        registry().put(frame);
        runTask([frame]() -> QCoro::Task<> { co_await frame->switchTab(7); });
        QCOMPARE(frame->tabIndex(), 0);
        registry().remove<MainFrameController>(); // the close releases the tab controller
        QVERIFY(frame->tabController()->disposed());
        runTask([frame]() -> QCoro::Task<> { co_await frame->switchTab(1); });
        QCOMPARE(frame->tabIndex(), 0);
    }

    // The workers: each change writes its preference; the node name follows the (group, node) pair.
    void workersSaveTheChoices() {
        startFrame();
        AppController* app = controllers_.app;
        app->setSelectedNodeIndex(1);
        QCOMPARE(prefInt(pref::SELECT_SERVER_INDEX), std::optional<qint64>(1));
        QCOMPARE(prefString(pref::SELECT_SERVER_NAME), std::optional<QString>("b"));

        // The same node index in another group is that group's node.
        app->setSelectedGroupIndex(1);
        QCOMPARE(prefInt(pref::SELECT_SERVER_GROUP_INDEX), std::optional<qint64>(1));
        QCOMPARE(prefString(pref::SELECT_SERVER_NAME), std::optional<QString>("d"));

        // Out of range: the index is written, the name stays.
        app->setSelectedNodeIndex(2);
        QCOMPARE(prefInt(pref::SELECT_SERVER_INDEX), std::optional<qint64>(2));
        QCOMPARE(prefString(pref::SELECT_SERVER_NAME), std::optional<QString>("d"));
        app->setSelectedGroupIndex(5);
        QCOMPARE(prefInt(pref::SELECT_SERVER_GROUP_INDEX), std::optional<qint64>(5));
        QCOMPARE(prefString(pref::SELECT_SERVER_NAME), std::optional<QString>("d"));

        app->setRuleMode(true);
        QCOMPARE(prefBool(pref::SELECT_SERVER_MODE), std::optional<bool>(true));
        app->setTunMode(false);
        QCOMPARE(prefBool(pref::TUN_MODE), std::optional<bool>(false));
        app->setRuleMode(false);
        QCOMPARE(prefBool(pref::SELECT_SERVER_MODE), std::optional<bool>(false));

        const QVariantMap before = prefs(savedKeys());
        app->setUnreadNoticeCount(4);
        QCOMPARE(prefs(savedKeys()), before);
    }

    // The sign-out clears the store and then resets the controllers: nothing is written back.
    void aResetWritesNothing() {
        startFrame();
        AppController* app = controllers_.app;
        app->setSelectedGroupIndex(1);
        app->setSelectedNodeIndex(1);
        app->setRuleMode(true);
        app->setTunMode(false);
        runTask([]() -> QCoro::Task<> {
            for (const QString& k : savedKeys())
                co_await removePreference(k);
        });
        app->resetAppController();
        QCOMPARE(prefs(savedKeys()), QVariantMap());
        // The workers still run for the changes after it.
        app->setSelectedNodeIndex(1);
        QCOMPARE(prefInt(pref::SELECT_SERVER_INDEX), std::optional<qint64>(1));
    }

    // The frame's start sends exactly one custom-translation request; its map reaches the controller.
    void startLoadsCustomTranslationsOnce() {
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(fixture(QStringLiteral("settings.json")), settings));
        DevBackend backend(fixture(QStringLiteral("settings.json")),
                           sourceDir() + "/devbackend/demo-data.json");
        QVERIFY(backend.isRunning());
        settings.apiBaseUrl = backend.url(QStringLiteral("/default/kivoapi"));
        ApiClient client(settings);
        startControllers(client);
        backend.reset();
        const auto requests = [&] {
            int n = 0;
            for (const auto& e : backend.requestLog())
                if (e.contains("call") && e["call"]["path"] == "/api/v1/customTranslate") ++n;
            return n;
        };
        QSignalSpy loaded(controllers_.app, &AppController::customTranslationsChanged);
        startFrame();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(!controllers_.app->customTranslations().empty());
        QTest::qWait(50);
        QCOMPARE(requests(), 1);
        registry().clear(); // before the client goes
    }

    // The window's focus reaches the home controller's focus handler once; turning active with it is
    // not a second refresh.
    void focusReachesTheHomeHandlerOnce() {
        int focus = 0;
        QList<int> states;
        struct Recorded : FrameHooks {
            int& focus;
            QList<int>& states;
            Recorded(int& f, QList<int>& s)
                : focus(f)
                , states(s) {}
            void onWindowFocus() override { ++focus; }
            void onAppLifecycleChanged(Qt::ApplicationState s) override { states << int(s); }
        } hooks(focus, states);
        FramePage page("MainFrame { anchors.fill: parent; controller: PageControllers.forRoute(\"/fullapp\") }", controllers_, 400, &hooks);
        QVERIFY(page.window);
        page.window->requestActivate();
        QTRY_VERIFY(focus >= 1);
        QCOMPARE(focus, 1);
        auto* frame = registry().find<MainFrameController>();
        QVERIFY(frame);
        frame->onAppLifecycleChanged(Qt::ApplicationActive);
        frame->onAppLifecycleChanged(Qt::ApplicationInactive);
        QCOMPARE(focus, 1);
        QCOMPARE(states, QList<int>{Qt::ApplicationInactive});
    }

    // The frame as QML: the pill is w / 3 and each other button w × 2 / 9 (w = width − 64); a tap on
    // another tab selects it, a tap on the pill does nothing; the pages stand in order.
    void tabBarGeometryAndTaps() {
        // The home tab's tour of a first open would cover the bar.
        runTask([]() -> QCoro::Task<> {
            co_await setPreference(QString::fromLatin1(pref::FIRST_TIME_OPEN_HOME), false);
        });
        registry().removeByName(QStringLiteral("ProfilePageController"));
        FramePage page("MainFrame { anchors.fill: parent; controller: PageControllers.forRoute(\"/fullapp\") }", controllers_);
        QVERIFY(page.window);
        QTRY_VERIFY(page.item("tabButton0"));
        QVERIFY(QTest::qWaitForWindowExposed(page.window.get()));
        QTRY_VERIFY2(qAbs(page.item("tabButton0")->width() - 112.0) < 0.01,
                     qPrintable(QString::number(page.item("tabButton0")->width())));
        for (const char* name : {"tabButton1", "tabButton2", "tabButton3"})
            QVERIFY2(qAbs(page.item(name)->width() - 74.67) < 0.01, name);
        QVERIFY(qAbs(MainFrameController::tabButtonWidth(400, false) - 336.0 * 2 / 9) < 1e-9);
        // Only the home page is built at first; the others come when they first come into view.
        QVERIFY(page.item("homeTab"));
        for (const char* name : {"nodesTab", "plansPage", "profilePage"})
            QVERIFY2(!page.item(name), name);
        // The profile tab's controller starts with the frame all the same (its first refresh runs).
        QVERIFY(registry().findByName(QStringLiteral("ProfilePageController")));

        auto* frame = registry().find<MainFrameController>();
        QVERIFY(frame);
        const auto tap = [&](const char* name) { QmlDriver(page.window.get()).click(page.item(name)); };
        tap("tabButton0"); // the pill
        QTest::qWait(50);
        QCOMPARE(frame->tabController()->indexIsChanging(), false);
        tap("tabButton2");
        QTRY_COMPARE(frame->tabIndex(), 2);
        QTRY_VERIFY(!frame->tabController()->indexIsChanging());
        QTRY_VERIFY(qAbs(page.item("tabButton2")->width() - 112.0) < 0.01);
        QVERIFY(qAbs(page.item("tabButton0")->width() - 74.67) < 0.01);
        // The row of pages stands at the plans page; the nodes page it passed on the way was built
        // too (it was on screen), the profile page was not.
        QCOMPARE(page.item("tabPages")->x(), -800.0);
        // Pages a slide shows are made a slice at a time, and may stand a few turns after it.
        QTRY_VERIFY(page.item("plansPage"));
        QTRY_VERIFY(page.item("nodesTab"));
        QPointer<QQuickItem> nodes = page.item("nodesTab");
        QVERIFY(nodes);
        QVERIFY(!page.item("profilePage"));
        // Keyboard: a focused button's Enter selects its tab.
        page.item("tabButton1")->forceActiveFocus();
        QTest::keyClick(page.window.get(), Qt::Key_Return);
        QTRY_COMPARE(frame->tabIndex(), 1);
        QTRY_VERIFY(!frame->tabController()->indexIsChanging());
        // A page once built is kept, with its state, across tab switches.
        QCOMPARE(page.item("nodesTab"), nodes.data());
        QVERIFY(page.item("homeTab"));
        QVERIFY(page.item("plansPage"));

        // Leaving the frame removes its controller (close hook).
        QPointer<TabController> tabs = frame->tabController();
        page.window.reset();
        QVERIFY(!registry().isRegistered<MainFrameController>());
    }

    // A swipe with the mouse from plans to profile: the selected button changes once the page moved
    // more than half-way, while the button is still down; the release settles there.
    void swipeWithTheMouse() {
        FramePage page("MainFrame { anchors.fill: parent; controller: PageControllers.forRoute(\"/fullapp\") }", controllers_);
        QVERIFY(page.window);
        QVERIFY(QTest::qWaitForWindowExposed(page.window.get()));
        auto* frame = registry().find<MainFrameController>();
        frame->tapTab(2);
        QTRY_VERIFY(!frame->tabController()->indexIsChanging());
        QCOMPARE(frame->tabIndex(), 2);
        QVERIFY(!page.item("profilePage"));

        QQuickWindow* w = page.window.get();
        QPoint at(350, 300);
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        const auto moveBy = [&](int dx) {
            for (int i = 0; i < 10; ++i) {
                at.rx() -= dx / 10;
                QTest::mouseMove(w, at, 8);
            }
        };
        moveBy(150); // 0.375 of the page
        QTRY_VERIFY(frame->tabController()->dragging());
        QVERIFY(frame->tabController()->value() > 2.2);
        QCOMPARE(frame->tabIndex(), 2);
        // The profile page is built as soon as its edge comes into view under the finger.
        QVERIFY(page.item("profilePage"));
        moveBy(100); // 0.625
        QTRY_COMPARE(frame->tabIndex(), 3);
        QTest::qWait(100); // the finger rests: no fling
        QTest::mouseRelease(w, Qt::LeftButton, {}, at, 8);
        QTRY_VERIFY(!frame->tabController()->dragging());
        QTRY_VERIFY(!frame->tabController()->indexIsChanging());
        QCOMPARE(frame->tabController()->value(), 3.0);
        QCOMPARE(frame->tabIndex(), 3);
        QCOMPARE(page.item("tabPages")->x(), -1200.0);
    }

    void noInternetPage() {
        FramePage page("NoInternetPage { anchors.fill: parent }", controllers_);
        QVERIFY(page.window);
        QVERIFY(page.item("noInternetIcon"));
        QCOMPARE(page.item("noInternetIcon")->property("font").value<QFont>().pixelSize(), 64);
        QVERIFY(!page.item("noInternetIcon")->property("text").toString().isEmpty());
        QVERIFY(page.item("internetErrorText"));
        QVERIFY(page.item("exitButton"));
        QVERIFY(page.item("exitButton")->isEnabled());
    }
};

QTEST_MAIN(TestMainFrame)
#include "test_main_frame.moc"
