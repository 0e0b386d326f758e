// The way from the home page's bell and ticker to the notification page through the root's own
// routes: the home page over controllers of its own (HomePageHost), the root view over its engine.
#include "HomePageHost.h"
#include "data/ControllerRegistry.h"
#include "shell/Router.h"

#include <QQmlComponent>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

class TestHomeNoticesRoute : public QObject {
    Q_OBJECT

    std::unique_ptr<HomePageHost> host_;

    HomePageHost& open() {
        host_.reset();
        host_ = std::make_unique<HomePageHost>(800);
        return *host_;
    }

private slots:
    void cleanup() { host_.reset(); }

    // The bell and the ticker take the root's own route to the notification page: the name the
    // home page asks for, the root's route table and the page it builds for the name agree.
    void noticesRouteFromHome_data() {
        QTest::addColumn<QString>("press");
        QTest::newRow("bell") << "noticeBell";
        QTest::newRow("ticker") << "noticeTickerTap";
    }
    void noticesRouteFromHome() {
        QFETCH(QString, press);
        HomePageHost& h = open();
        // The route's controllers and the router leave the registry after the root has gone.
        struct Unregister {
            ~Unregister() { registry().clear(); }
        } unregister;
        // The root over the host's engine. The engine has no shell pages, so the splash page at the
        // bottom of the stack stays inert (its checks do not run; it warns of what it lacks).
        QQmlComponent rootComponent(h.engine.get());
        rootComponent.setData(
            "import QtQuick\nimport KivoVPN\nWindow { width: 400; height: 800; visible: true; "
            "RootApp { anchors.fill: parent } }",
            QUrl());
        std::unique_ptr<QQuickWindow> rootWindow(qobject_cast<QQuickWindow*>(rootComponent.create()));
        QVERIFY2(rootWindow, qPrintable(rootComponent.errorString()));
        auto* stack = rootWindow->findChild<QQuickItem*>(QStringLiteral("navigator"));
        QVERIFY(stack);
        auto top = [&] { return stack->property("currentItem").value<QQuickItem*>(); };
        Router& router = h.services->router;
        registry().putShared<Router>(&router);
        QTRY_VERIFY(top());
        const int depth = stack->property("depth").toInt();

        h.click(h.item(press.toLatin1().constData()));
        QTRY_COMPARE(router.current(), QStringLiteral("/notification"));
        QTRY_COMPARE(stack->property("depth").toInt(), depth + 1);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("noticesPage"));
    }
};

QTEST_MAIN(TestHomeNoticesRoute)
#include "test_home_notices_route.moc"
