// Named-route navigation: the record, the navigator calls, the observer's events, controllers
// removed with their route, overlays; the root's route callback through its hooks; and the root
// with its real page stack.
#include "account/AccountPageControllers.h"
#include "account/LoginController.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/Controller.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "shell/MainFrameController.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "support/HostTabs.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

// Links the KivoVPN module's static QML plugin, so that the "import KivoVPN" in rootApp and
// routeControllersGoWithTheirRoutes resolves.
Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;

namespace {
// The route names the router is attached with. A name outside this list, such as "/nowhere", is
// refused by push.
const QStringList kRoutes = {"/fullapp", "/login",        "/register", "/forgotpassword",
                             "/",        "/notification", "/buy",      "/errorpage"};

// Records what the router asks of the page stack.
class FakeNavigator : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    // These are invokable, so they can be reached through the meta-object; name and arguments
    // arrive as QVariant.
    Q_INVOKABLE void pushPage(const QVariant& name, const QVariant& args) { record("push", name, args); }
    Q_INVOKABLE void replacePage(const QVariant& name, const QVariant& args) {
        record("replace", name, args);
    }
    Q_INVOKABLE void replaceAllPages(const QVariant& name, const QVariant& args) {
        record("replaceAll", name, args);
    }
    // Only the count is recorded. In operations, popUntil removing two routes shows up as two "pop
    // 1" lines.
    Q_INVOKABLE void popPages(const QVariant& count) { calls << QStringLiteral("pop %1").arg(count.toInt()); }

private:
    // Arguments are appended in QVariantMap order, which is sorted by key, so the expected strings
    // do not depend on the order the arguments were given in.
    void record(const char* what, const QVariant& name, const QVariant& args) {
        QString line = QString::fromLatin1(what) + QLatin1Char(' ') + name.toString();
        const QVariantMap map = args.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            line += QStringLiteral(" %1=%2").arg(it.key(), it.value().toString());
        calls << line;
    }
};

// A controller that counts onClose calls in the static closed. controllersGoWithTheirRoute resets
// closed to 0 and checks it after each way a bound route is removed.
class PageController : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    static inline int closed = 0;
    void onClose() override { ++closed; }
};

// A popup stand-in: open(), close(), visible.
class FakeOverlay : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible MEMBER visible)
public:
    // overlaysCloseFirst reads visible after showOverlay and popGlobalRoute, and also closes one
    // overlay directly through close().
    bool visible = false;
    Q_INVOKABLE void open() { visible = true; }
    Q_INVOKABLE void close() { visible = false; }
};

// While alive, the log records every routeEvent as "<event key> <current route>", with the key
// taken from the Router::Event meta-enum; the two int arguments are ignored.
struct RouteLog {
    QStringList events; // "Push /buy" ...
    QMetaObject::Connection c;
    RouteLog() {
        c = QObject::connect(&test::services().router, &Router::routeEvent,
                             [this](Router::Event e, const QString& current, int, int) {
                                 // The record is already updated when an observer hears of it.
                                 QCOMPARE(test::services().router.current(), current);
                                 events << QStringLiteral("%1 %2").arg(
                                     QString::fromLatin1(QMetaEnum::fromType<Router::Event>().valueToKey(e)),
                                     current);
                             });
    }
    // Disconnecting here ensures the lambda, which captures this, does not run after the log is
    // destroyed.
    ~RouteLog() { QObject::disconnect(c); }
};
} // namespace

// Each test starts with a fresh FakeNavigator attached with kRoutes and an empty registry. cleanup
// detaches and deletes that navigator, so the shared router is not left holding it.
class TestRouter : public QObject {
    Q_OBJECT
    FakeNavigator* nav = nullptr;

private slots:
    void cleanupTestCase() { test::stopServices(); }
    void initTestCase() { test::startServices(); }
    void init() {
        nav = new FakeNavigator;
        test::services().router.attach(nav, kRoutes);
        registry().clear();
    }
    void cleanup() {
        test::services().router.detach(nav);
        delete nav;
        registry().clear();
    }

    void operations() {
        auto& r = test::services().router;
        RouteLog log;
        // replaceAll on an empty stack is reported as a Push, not a Replace, as the first expected
        // event shows.
        QVERIFY(r.replaceAll("/"));
        QVERIFY(r.push("/login", {{"userEmail", "a@b.c"}}));
        QVERIFY(!r.push("/login")); // already on top: nothing
        QVERIFY(r.push("/forgotpassword"));
        QVERIFY(r.replace("/register", {{"fromLogin", true}}));
        QCOMPARE(r.stack(), QStringList({"/", "/login", "/register"}));
        QCOMPARE(r.arguments().value("fromLogin").toBool(), true);
        QVERIFY(r.back());
        QCOMPARE(r.current(), QStringLiteral("/login"));
        QVERIFY(!r.push("/nowhere"));
        QVERIFY(r.push("/notification"));
        QVERIFY(r.push("/buy"));
        // From ["/", "/login", "/notification", "/buy"], popUntil removes two routes. Each removal
        // produces one "pop 1" call and one Pop event naming the route that becomes current.
        QVERIFY(r.popUntil("/login"));
        QCOMPARE(r.stack(), QStringList({"/", "/login"}));
        QVERIFY(r.back());
        QVERIFY(!r.back());               // the last route stays
        // At depth 1 nothing is popped, the call returns false and the navigator is not called.
        QVERIFY(!r.popUntil("/fullapp")); // not in the stack: pops down to the first route only
        QCOMPARE(r.depth(), 1);
        QVERIFY(r.push("/buy"));
        QVERIFY(r.replaceAll("/fullapp", {{"x", 1}}));
        QCOMPARE(r.stack(), QStringList({"/fullapp"}));

        // The refused operations leave no line here: the push onto the same top, "/nowhere", the
        // last back and popUntil("/fullapp").
        QCOMPARE(nav->calls,
                 QStringList({"replaceAll /", "push /login userEmail=a@b.c", "push /forgotpassword",
                              "replace /register fromLogin=true", "pop 1", "push /notification", "push /buy",
                              "pop 1", "pop 1", "pop 1", "push /buy", "replaceAll /fullapp x=1"}));
        // replaceAll("/fullapp") over two routes gives one Push and then one Remove per removed
        // route, each naming "/fullapp", the route already current.
        QCOMPARE(
            log.events,
            QStringList({"Push /", "Push /login", "Push /forgotpassword", "Replace /register", "Pop /login",
                         "Push /notification", "Push /buy", "Pop /notification", "Pop /login", "Pop /",
                         "Push /buy", "Push /fullapp", "Remove /fullapp", "Remove /fullapp"}));
    }

    // After detach, push returns false and nothing reaches the navigator. cleanup then detaches
    // the same navigator a second time.
    void notAttached() {
        test::services().router.detach(nav);
        QVERIFY(!test::services().router.push("/"));
        QVERIFY(nav->calls.isEmpty());
    }

    // A page's controller goes with its route, by any way the route goes.
    void controllersGoWithTheirRoute() {
        auto& r = test::services().router;
        PageController::closed = 0;
        r.replaceAll("/");
        r.push("/login");
        // bindController ties the registered PageController to "/login", the current route at this
        // moment. Pushing above it and backing off that upper route both leave it registered.
        registry().put<PageController>(new PageController);
        r.bindController(QStringLiteral("PageController"));
        r.push("/register");
        QVERIFY(registry().isRegistered<PageController>());
        r.back();
        QVERIFY(registry().isRegistered<PageController>()); // its route is still there
        r.back();
        // The second back pops "/login" itself, which unregisters the controller and calls its
        // onClose exactly once.
        QVERIFY(!registry().isRegistered<PageController>());
        QCOMPARE(PageController::closed, 1);

        registry().put<PageController>(new PageController);
        r.bindController(QStringLiteral("PageController"));
        // replaceAll also removes a bound route, here "/login", the route current when the
        // controller was bound, so closed reaches 2.
        r.replaceAll("/fullapp");
        QVERIFY(!registry().isRegistered<PageController>());
        QCOMPARE(PageController::closed, 2);
    }

    void overlaysCloseFirst() {
        // popGlobalRoute closes the most recently shown open overlay before any route is popped.
        // An overlay that was closed by other means is skipped, so the second call pops "/buy"
        // instead.
        auto& r = test::services().router;
        r.replaceAll("/");
        r.push("/buy");
        FakeOverlay sheet, dialog;
        r.showOverlay(&sheet);
        r.showOverlay(&dialog);
        QVERIFY(sheet.visible && dialog.visible);
        QVERIFY(r.popGlobalRoute());
        QVERIFY(!dialog.visible);
        QVERIFY(sheet.visible);
        sheet.close(); // closed by its own means: skipped
        QVERIFY(r.popGlobalRoute());
        QCOMPARE(r.current(), QStringLiteral("/"));
        // After the second call no overlay is counted, the sheet included, even though the router
        // never closed it itself.
        QCOMPARE(r.overlayCount(), 0);
    }

    // Back on "/fullapp" with refreshOnReturnHome: exactly one forced refresh, the flag cleared,
    // the next return none; a pending payment starts the order poll each time the frame returns;
    // other routes do nothing whatever the flags.
    void rootRouteCallback() {
        auto* app = registry().put<AppController>(new AppController);
        bool pending = false;
        int polls = 0, refreshes = 0;
        // The hooks write through references into the test's locals, so each assertion sees every
        // hook call made so far.
        struct Recorded : RootRouteHooks {
            bool& pending;
            int& polls;
            int& refreshes;
            Recorded(bool& p, int& o, int& r)
                : pending(p)
                , polls(o)
                , refreshes(r) {}
            bool paymentPending() override { return pending; }
            void startPendingOrderCheck() override { ++polls; }
            QCoro::Task<> refreshHomeForced() override {
                ++refreshes;
                co_return;
            }
        } hooks(pending, polls, refreshes);
        // The observer watches the shared router with these hooks and the registered
        // AppController, and lives until the end of the test.
        RootRouteObserver observer(&test::services().router, &hooks, app);
        auto& r = test::services().router;
        r.replaceAll("/");
        r.push("/login");
        // With pending false and the flag unset, the Push and the two Removes for "/fullapp" leave
        // both counters at 0.
        r.replaceAll("/fullapp"); // one Push and two Removes: started once
        QCOMPARE(polls, 0);
        QCOMPARE(refreshes, 0);

        pending = true;
        app->setRefreshOnReturnHome(true);
        r.push("/buy"); // not the frame: nothing
        QCOMPARE(polls, 0);
        QCOMPARE(refreshes, 0);
        QVERIFY(app->refreshOnReturnHome());
        // Going back onto "/fullapp" polls once because a payment is pending, and starts the
        // forced refresh. The refresh is a task, so QTRY waits for the count, after which the flag
        // is found cleared.
        r.back();
        QCOMPARE(polls, 1);
        QTRY_COMPARE(refreshes, 1);
        QVERIFY(!app->refreshOnReturnHome());

        r.push("/notification");
        r.back();
        QCOMPARE(polls, 2);
        // The wait gives any refresh that was started time to run. refreshes staying at 1 shows
        // that the cleared flag prevents a second refresh.
        QTest::qWait(20);
        QCOMPARE(refreshes, 1);

        pending = false;
        r.push("/buy");
        r.back();
        QCOMPARE(polls, 2);

        // Replacing all routes by the frame while a payment is pending starts the poll once.
        pending = true;
        r.push("/buy");
        r.push("/notification");
        r.replaceAll("/fullapp");
        // Although replaceAll sends one Push and two Removes for "/fullapp", polls rises only from
        // 2 to 3.
        QCOMPARE(polls, 3);
    }

    void callbackSwallowsErrors() {
        struct Throwing : RootRouteHooks {
            // The hook throws on its first call. Both onRootRouteChange calls must return
            // normally, one on the frame's route and one on another route, or the test fails on
            // the exception.
            bool paymentPending() override { throw std::runtime_error("boom"); }
            void startPendingOrderCheck() override {}
            QCoro::Task<> refreshHomeForced() override { co_return; }
        } throwing;
        RootRouteHooks* hooks = &throwing;
        onRootRouteChange(QStringLiteral("/fullapp"), true, hooks); // no exception escapes
        onRootRouteChange(QStringLiteral("/buy"), true, hooks);
    }

    // The root on its real page stack: the first route, arguments as page properties, a push of the
    // page on top, the error page.
    void rootApp() {
        // The fake navigator is detached before the window is built.
        test::services().router.detach(nav);
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        ApiClient client;
        // rootApp gives ShellPages an empty AppControllers set, while
        // routeControllersGoWithTheirRoutes passes a constructed and registered one.
        const AppControllers none;
        ShellPages pages({test::services().splashDialogs,
                          test::services().openUrl,
                          test::services().translations,
                          test::services().router,
                          client,
                          none,
                          {}});
        AccountPageControllers account(test::services().router);
        // Page controllers are looked up through this chain, shell pages first and then the
        // account's. The chain is exposed to QML under the PageControllers meta-object.
        PageControllerChain controllers({&pages, &account});
        exposeToQml(engine, &pages);
        exposeToQml(engine, &controllers, PageControllers::staticMetaObject);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport KivoVPN\nWindow { width: 400; height: 800; visible: true; "
                          "RootApp { objectName: \"root\"; anchors.fill: parent } }",
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* stack = window->findChild<QQuickItem*>(QStringLiteral("navigator"));
        QVERIFY(stack);
        auto top = [&] { return stack->property("currentItem").value<QQuickItem*>(); };
        // The router already reports "/" right after the window is created, but the splash page
        // appears on the stack only later, hence the QTRY that follows.
        QCOMPARE(test::services().router.current(), QStringLiteral("/"));
        QTRY_VERIFY(top());
        QCOMPARE(top()->objectName(), QStringLiteral("splashPage"));

        test::services().router.push(QStringLiteral("/login"), {{"userEmail", "a@b.c"}});
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        QCOMPARE(top()->objectName(), QStringLiteral("loginPage"));
        QCOMPARE(top()->property("userEmail").toString(), QStringLiteral("a@b.c"));
        QVERIFY(!top()->property("userPassword").isValid()); // not given: absent, not empty

        test::services().router.replaceAll(QStringLiteral("/errorpage"));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("noInternetPage"));
        window.reset();
        QVERIFY(test::services().router.stack().isEmpty()); // the root detached when it went
    }

    // Each page gets its controller from the page factory as its route opens, and the controller
    // goes when the router removes the route: the page holds the registered one, a new route of the
    // same page a new one (the sign-in's form starts empty again), and the frame's goes with
    // "/fullapp".
    void routeControllersGoWithTheirRoutes() {
        test::services().router.detach(nav);
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        ApiClient client;
        const AppControllers app = constructAppControllerSet(client);
        registerAppControllerSet(registry(), app);
        // The start is built with a null argument. frames.frame() later returns the
        // MainFrameController made when "/fullapp" opens.
        MainFrameStart frames(nullptr);
        ShellPages pages({test::services().splashDialogs, test::services().openUrl,
                          test::services().translations, test::services().router, client, app, {}},
                         nullptr, &frames);
        AccountPageControllers account(test::services().router);
        test::HostTabs tabs;
        PageControllerChain controllers({&pages, &account, &tabs});
        exposeToQml(engine, app);
        exposeToQml(engine, &pages);
        exposeToQml(engine, &controllers, PageControllers::staticMetaObject);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport KivoVPN\nWindow { width: 400; height: 800; visible: true; "
                          "RootApp { objectName: \"root\"; anchors.fill: parent } }",
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* stack = window->findChild<QQuickItem*>(QStringLiteral("navigator"));
        QVERIFY(stack);
        auto top = [&] { return stack->property("currentItem").value<QQuickItem*>(); };
        // Reads the page's "controller" property, which this test expects to hold the instance
        // registered for that page.
        auto controllerOfTop = [&] { return top()->property("controller").value<QObject*>(); };
        Router& router = test::services().router;
        QTRY_VERIFY(top());
        QCOMPARE(top()->objectName(), QStringLiteral("splashPage"));
        QVERIFY(controllerOfTop());
        QCOMPARE(controllerOfTop(), registry().findExisting<SplashController>());

        router.push(QStringLiteral("/login"));
        QTRY_COMPARE(top()->objectName(), QStringLiteral("loginPage"));
        // A QPointer, so that removing the controller together with its route can be seen as the
        // pointer turning null.
        QPointer<QObject> login = controllerOfTop();
        QVERIFY(login);
        QCOMPARE(login.data(), registry().findExisting<LoginController>());
        // Setting an email here lets the second "/login" show that it received a new controller,
        // whose email is empty.
        qobject_cast<LoginController*>(login.data())->setEmail(QStringLiteral("a@b.c"));
        router.back();
        QTRY_VERIFY(!login); // removed with its route
        QVERIFY(!registry().findExisting<LoginController>());
        router.push(QStringLiteral("/login"));
        QTRY_COMPARE(top()->objectName(), QStringLiteral("loginPage"));
        auto* again = qobject_cast<LoginController*>(controllerOfTop());
        QVERIFY(again);
        QCOMPARE(again->email(), QString());

        router.replaceAll(QStringLiteral("/fullapp"));
        QTRY_COMPARE(top()->objectName(), QStringLiteral("mainFrame"));
        QPointer<MainFrameController> frame = frames.frame();
        QVERIFY(frame);
        QCOMPARE(controllerOfTop(), frame.data());
        QCOMPARE(registry().findExisting<MainFrameController>(), frame.data());
        QVERIFY(!registry().findExisting<LoginController>()); // the routes below went
        router.replaceAll(QStringLiteral("/errorpage"));
        // Replacing everything with the error page removes "/fullapp", and its MainFrameController
        // is deleted, which turns the QPointer null.
        QTRY_VERIFY(!frame);
        QVERIFY(!registry().findExisting<MainFrameController>());
        QTRY_COMPARE(top()->objectName(), QStringLiteral("noInternetPage"));
        window.reset();
    }
};

// QTEST_MAIN supplies main() with the application object that the windows in rootApp and
// routeControllersGoWithTheirRoutes need.
QTEST_MAIN(TestRouter)
#include "test_router.moc"
