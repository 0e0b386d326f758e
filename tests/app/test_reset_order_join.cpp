// The home tab's traffic-reset sheet joined to the store's order as the client's main joins them:
// the real home controller's buy press with the sheet open, against the dev backend with the store
// fixture. The order's own cases are the store's tests; here the join: the sheet's coupon, its form
// check, its close and the purchase page.

#include "StoreTestKit.h"
#include "app/ClientRoot.h"
#include "data/ControllerRegistry.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeController.h"
#include "shell/Invitations.h"
#include "shell/Router.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"

#include <QSignalSpy>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

class TestResetOrderJoin : public QObject {
    Q_OBJECT

    StoreWorld world;
    ClientRoot root;
    // The home's services with the reset order the composition root makes; the rest are not pressed.
    IdleHomeWork work;
    Invitations invitations{{}};
    InstallSettings settings;
    OpenUrl openUrl;
    SupportChat chat{settings, openUrl, nullptr};
    HomeController::Services homeHooks() { return {work, invitations, *root.resetOrders(), chat}; }

private slots:
    void initTestCase() { world.initTestCase(); }
    void init() {
        world.init();
        root.joinStore(world.parts());
        runTask([&]() -> QCoro::Task<> { co_await world.controllers.subscribe->loadSubscription(true); });
    }
    void cleanup() { world.cleanup(); }
    void cleanupTestCase() { world.cleanupTestCase(); }

    void buyFromTheResetSheet_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<bool>("ordered");
        QTest::newRow("no coupon") << "" << true;
        QTest::newRow("coupon, blanks trimmed") << " AB12 " << true;
        QTest::newRow("coupon the form refuses") << "ab 12" << false;
    }
    void buyFromTheResetSheet() {
        QFETCH(QString, coupon);
        QFETCH(bool, ordered);
        QVERIFY(root.resetOrders());
        world.changeOrder({{"trade_no", "T1"}, {"status", 1}}); // no unpaid order to reuse
        world.backend->reset();
        kivo::NodeService nodes({world.controllers.app, world.controllers.server, world.controllers.subscribe,
                                 nullptr, world.home});
        kivo::NodeOptimizer optimizer({world.controllers.app, world.controllers.server, &nodes, nullptr}, {});
        kivo::Connection connection({world.home, world.controllers.app, nullptr, world.controllers.server,
                                     world.controllers.user, world.controllers.subscribe},
                                    nodes, optimizer, kivo::noConnectionPages());
        kivo::HomeController home(nullptr,
                                  {world.controllers.app, nullptr, world.controllers.server,
                                   world.controllers.user, world.controllers.subscribe,
                                   world.controllers.notice},
                                  *world.home, connection, homeHooks());
        home.flags().setResetSheetOpen(true);
        QSignalSpy closes(&home, &kivo::HomeController::resetSheetCloseRequested);
        home.setCouponText(coupon);

        home.onBuyResetPressed();
        QVERIFY(StoreWorld::waitFor([&] { return !home.flags().isOrdering(); }));
        QTest::qWait(50);
        if (!ordered) {
            QVERIFY(!home.couponError().isEmpty());
            QCOMPARE(closes.size(), 0);
            QCOMPARE(world.count("/api/v1/user/order/save"), 0);
            QCOMPARE(world.stack().last(), QStringLiteral("/fullapp"));
            return;
        }
        QVERIFY(home.couponError().isEmpty());
        QCOMPARE(closes.size(), 1);
        QCOMPARE(world.stack().last(), QStringLiteral("/buy"));
        const Json saves = world.calls("/api/v1/user/order/save");
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(js(saves[0]["body"]["period"]), js(Json("reset_price")));
        QCOMPARE(saves[0]["body"].contains("coupon_code"), !coupon.trimmed().isEmpty());
        if (!coupon.trimmed().isEmpty()) QCOMPARE(js(saves[0]["body"]["coupon_code"]), js(Json("AB12")));
        QVERIFY(world.controllers.app->currentTradeNo().has_value());
    }
};

QTEST_MAIN(TestResetOrderJoin)
#include "test_reset_order_join.moc"
