/*
 * Checks that QML bindings on the seven app-wide controllers follow the instances held by the
 * shared registry. The controller set is constructed, exposed to an engine, read by a binding
 * object built from kBindings, and only then registered, which is the same order start-up uses.
 * Each controller is then changed and reset from C++ through registry().find, and the bound
 * property is read back at once, with no event loop turn in between. The view is destroyed and the
 * registry cleared at the end, so the shared registry is left empty.
 */
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/RecordControllers.h"
#include "shell/QmlEngine.h"
#include "support/TestEnv.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

using namespace kivo;

namespace {
// What a page binds of each app-wide controller.
const char* kBindings = R"(
import QtQml
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
QtObject {
    property bool tunMode: AppController.tunMode
    property bool hasUser: UserController.userInfo !== null
    property bool hasSubscription: SubscribeController.subscription !== null
    property int groups: ServerController.groupKeys.length
    property int plans: PlanController.plans.length
    property int notices: NoticeController.notices.length
    property int orders: OrderController.orders.length
}
)";
} // namespace

class QmlSingletonsTest : public QObject {
    Q_OBJECT
private slots:
    // In the start-up's order: the seven app-wide controllers are constructed and given to the
    // engine, QML reads them (the window comes before the registration), then they are registered.
    // From then on QML follows the registry's instance through every change and reset made in C++.
    void qmlFollowsTheRegisteredControllers() {
        ApiClient client;
        // At this point the set is only constructed and nothing is registered. This is the state
        // QML sees when the view is created.
        const AppControllers set = constructAppControllerSet(client);
        QQmlEngine engine;
        prepareQmlEngine(engine);
        exposeToQml(engine, set);
        QQmlComponent component(&engine);
        component.setData(kBindings, QUrl());
        // The view is created before registerAppControllerSet, so its bindings must resolve
        // against the exposed instances alone.
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        // The same set is registered, so from here registry().find returns the very instances the
        // view is bound to.
        registerAppControllerSet(registry(), set);

        auto* app = registry().find<AppController>();
        // tunMode starts true, and after setTunMode(false) the reset brings it back to true.
        QVERIFY(view->property("tunMode").toBool());
        app->setTunMode(false);
        QVERIFY(!view->property("tunMode").toBool());
        app->resetAppController();
        QVERIFY(view->property("tunMode").toBool());

        auto* user = registry().find<UserController>();
        // A default-constructed UserInfo still makes hasUser true, because the binding only
        // compares userInfo with null. The reset must therefore put it back to null.
        user->setUserInfo(UserInfo{});
        QVERIFY(view->property("hasUser").toBool());
        user->resetUserController();
        QVERIFY(!view->property("hasUser").toBool());

        auto* subscribe = registry().find<SubscribeController>();
        subscribe->setSubscription(SubscribeInfo{});
        QVERIFY(view->property("hasSubscription").toBool());
        subscribe->resetSubscribeController();
        QVERIFY(!view->property("hasSubscription").toBool());

        auto* server = registry().find<ServerController>();
        // One group keyed "HK" holding a single node gives groupKeys a length of 1.
        server->setGroups({{QStringLiteral("HK"), {QStringLiteral("node")}}});
        QCOMPARE(view->property("groups").toInt(), 1);
        server->resetServerController();
        QCOMPARE(view->property("groups").toInt(), 0);

        auto* plan = registry().find<PlanController>();
        plan->setPlans({PlanInfo{}, PlanInfo{}});
        QCOMPARE(view->property("plans").toInt(), 2);
        // The plan and order lists are emptied with clearListController rather than a
        // controller-named reset.
        plan->clearListController();
        QCOMPARE(view->property("plans").toInt(), 0);

        auto* notice = registry().find<NoticeController>();
        notice->setNotices({NoticeInfo{}});
        QCOMPARE(view->property("notices").toInt(), 1);
        notice->resetNoticeController();
        QCOMPARE(view->property("notices").toInt(), 0);

        auto* order = registry().find<OrderController>();
        order->setOrderList({OrderInfo{}, OrderInfo{}, OrderInfo{}});
        QCOMPARE(view->property("orders").toInt(), 3);
        order->clearListController();
        QCOMPARE(view->property("orders").toInt(), 0);

        // The view is destroyed before the registry is cleared.
        view.reset();
        registry().clear();
    }
};

QTEST_MAIN(QmlSingletonsTest)
#include "test_qml_singletons.moc"
