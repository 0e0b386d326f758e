// The root view over its real page stack: its routes are every layer's pages, so it is the app's.
// The first route, arguments as page properties, a push, the error page; each route's controller
// from the page factory, gone with its route; and the root following the platform's appearance
// after its first frame.
#include "account/AccountPages.h"
#include "account/LoginController.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "platform/Appearance.h"
#include "shell/AppNotifier.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/MainFrameController.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "shell/SplashController.h"
#include "support/HostTabs.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using namespace kivo;
using kivo::test::runTask;

class TestRootView : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { test::stopServices(); }
    void initTestCase() {
        test::startServices();
        setupTypography(test::services().typography);
    }
    void init() { registry().clear(); }
    void cleanup() {
        test::services().theme.applyThemeType(ThemeType::Light);
        registry().clear();
    }

    // The root on its real page stack: the first route, arguments as page properties, a push of the
    // page on top, the error page.
    void rootApp() {
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        ApiClient client;
        const AppControllers none;
        ShellPages pages({test::services().splashDialogs,
                          test::services().openUrl,
                          test::services().translations,
                          test::services().router,
                          client,
                          none,
                          {}});
        AccountPages account({&test::services().router, none.user, none.app, &registry()});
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
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        ApiClient client;
        const AppControllers app = constructAppControllerSet(client);
        registerAppControllerSet(registry(), app);
        MainFrameStart frames(nullptr);
        ShellPages pages({test::services().splashDialogs, test::services().openUrl,
                          test::services().translations, test::services().router, client, app, {}},
                         nullptr, &frames);
        AccountPages account({&test::services().router, app.user, app.app, &registry()});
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
        auto controllerOfTop = [&] { return top()->property("controller").value<QObject*>(); };
        Router& router = test::services().router;
        QTRY_VERIFY(top());
        QCOMPARE(top()->objectName(), QStringLiteral("splashPage"));
        QVERIFY(controllerOfTop());
        QCOMPARE(controllerOfTop(), registry().findExisting<SplashController>());

        router.push(QStringLiteral("/login"));
        QTRY_COMPARE(top()->objectName(), QStringLiteral("loginPage"));
        QPointer<QObject> login = controllerOfTop();
        QVERIFY(login);
        QCOMPARE(login.data(), registry().findExisting<LoginController>());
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
        QTRY_VERIFY(!frame);
        QVERIFY(!registry().findExisting<MainFrameController>());
        QTRY_COMPARE(top()->objectName(), QStringLiteral("noInternetPage"));
        window.reset();
    }

    // With the platform dark and theme_mode "light": light first frames, then dark from the first
    // frame on, saved as "dark"; a later change of the platform is followed too.
    void rootFollowsThePlatform() {
        test::TestDataDir dir;
        runTask([]() -> QCoro::Task<> {
            co_await getPreferenceStore();
            co_await setStringPreference(QString::fromLatin1(pref::theme_mode), QStringLiteral("light"));
        });
        registry().clear();
        auto* app = registry().put<AppController>(new AppController);
        // As the start-up joins the app's controller to the notifier.
        connect(&test::services().notifier, &AppNotifier::platformBrightnessFollowed, app,
                &AppController::setDarkTheme);
        auto* platform = new FakeAppearance(true);
        Appearance::install(std::unique_ptr<Appearance>(platform));
        test::services().theme.applyThemeType(ThemeType::Dark);

        QQmlEngine engine;
        test::prepareTestEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport KivoVPN\nWindow { width: 400; height: 800; "
                          "RootApp { objectName: \"root\"; anchors.fill: parent } }",
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* follower = window->findChild<QQuickItem*>(QStringLiteral("brightnessFollower"));
        QVERIFY(follower);
        // Built, not yet drawn: theme_mode decided.
        QCOMPARE(test::services().theme.themeType(), ThemeType::Light);
        QVERIFY(follower->property("platformDark").toBool());
        QVERIFY(!follower->property("following").toBool());

        window->show();
        QTRY_VERIFY(follower->property("following").toBool());
        QCOMPARE(test::services().theme.themeType(), ThemeType::Dark);
        QVERIFY(app->darkTheme());
        QTRY_COMPARE(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString()),
                     QStringLiteral("dark"));

        platform->setDark(false);
        QCOMPARE(test::services().theme.themeType(), ThemeType::Light);
        QVERIFY(!app->darkTheme());
        QTRY_COMPARE(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString()),
                     QStringLiteral("light"));

        window.reset();
        Appearance::install(nullptr);
        registry().clear();
    }
};

QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
