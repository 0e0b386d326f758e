#include "shell/QmlEngine.h"

#include <QAnimationDriver>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace {
// A page like the home tab's: the owner keeps the hidden flag, the panel floats a tappable child.
const char* kPageQml = R"(
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
Window {
    width: 400
    height: 800
    visible: true
    color: "#303030"
    QtObject { id: owner; objectName: "owner"; property bool promotionHidden: false }
    DraggablePanel {
        id: panel
        anchors.fill: parent
        Binding { target: panel; property: "hidden"; value: owner.promotionHidden }
        onHiddenChanged: owner.promotionHidden = hidden
        body: Rectangle {
            objectName: "bodyContent"
            color: "#3050a0"
            Text { x: 20; y: 20; text: "Page content"; color: "white"; font.pixelSize: 24 }
            Flickable { anchors.fill: parent; contentHeight: 2000 }
        }
        panelChild: Rectangle {
            objectName: "promo"
            property int clicks: 0
            radius: 12
            color: "#f0a020"
            // The button covers the upper half; the lower half is plain element.
            MouseArea { width: parent.width; height: parent.height / 2; onClicked: parent.clicks++ }
        }
    }
}
)";

// Animation time that moves only when the test says so, so a curve can be sampled frame by frame
// whatever the machine's load.
class SteppedAnimations : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    void step(int ms) {
        now_ += ms;
        advance();
    }

private:
    qint64 now_ = 0;
};

// Whether a path turns back: it moves away from where it is heading and then on again.
bool turnsBack(const QList<qreal>& path) {
    int direction = 0;
    for (qsizetype i = 1; i < path.size(); ++i) {
        const qreal d = path[i] - path[i - 1];
        if (qFuzzyIsNull(d)) continue;
        const int now = d > 0 ? 1 : -1;
        if (direction != 0 && now != direction) return true;
        direction = now;
    }
    return false;
}

QQmlEngine* sharedEngine() {
    static QQmlEngine* engine = [] {
        auto* e = new QQmlEngine;
        kivo::prepareQmlEngine(*e);
        return e;
    }();
    return engine;
}
} // namespace

class TestDraggablePanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> window;
    QQuickItem* panel = nullptr;

    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(name); }
    qreal num(const char* name) const { return panel->property(name).toReal(); }
    bool flag(const char* name) const { return panel->property(name).toBool(); }
    QObject* owner() const { return window->findChild<QObject*>("owner"); }
    QPoint elementCentre() const {
        QQuickItem* e = item("panelElement");
        return e->mapToScene(QPointF(e->width() / 2, e->height() / 2)).toPoint();
    }
    bool overlayShowing() const {
        QQuickItem* o = item("targetOverlay");
        return o->isVisible() && o->opacity() == 1.0 && o->y() == 0.0;
    }
    // Presses, walks to each point in small steps, and holds still before letting go, so the
    // release carries no fling.
    void dragThrough(QPoint from, const QList<QPoint>& points, bool rest = true) {
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        QPoint at = from;
        for (const QPoint& to : points) {
            for (int i = 1; i <= 8; ++i) {
                QTest::mouseMove(window.get(), at + (to - at) * i / 8);
                QTest::qWait(10);
            }
            at = to;
        }
        if (rest) QTest::qWait(150);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    }
    void waitSettled() { QTRY_VERIFY(item("panelElement")->x() == num("elementLeft")); }

private slots:
    void init() {
        QQmlComponent component(sharedEngine());
        component.setData(kPageQml, QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        panel = item("draggablePanel");
        QVERIFY(panel);
        // Starts where the page puts it.
        QCOMPARE(num("elementLeft"), 280.0);
        QCOMPARE(num("elementTop"), 480.0);
        QCOMPARE(item("panelElement")->width(), 120.0);
        QCOMPARE(item("panelElement")->position(), QPointF(280, 480));
    }
    void cleanup() { window.reset(); }

    void dragMovesElementAndShowsTarget() {
        QVERIFY(!item("targetOverlay")->isVisible());
        // Starting on the child's button: a drag takes over from it.
        const QPoint from = elementCentre() - QPoint(0, 30);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(window.get(), from + (QPoint(200, 400) - from) * i / 10);
            QTest::qWait(10);
        }
        // The pointer holds the element's bottom-left corner.
        QCOMPARE(num("elementLeft"), 200.0);
        QCOMPARE(num("elementTop"), 280.0);
        QVERIFY(flag("targetShown"));
        QVERIFY(flag("dragEnabled"));
        QTRY_VERIFY(overlayShowing());
        QTRY_COMPARE(item("panelElement")->position(), QPointF(200, 280));
        QVERIFY(!flag("overTarget"));

        // Over the target it grows.
        for (int i = 1; i <= 5; ++i) {
            QTest::mouseMove(window.get(), QPoint(200, 400) + (QPoint(150, 780) - QPoint(200, 400)) * i / 5);
            QTest::qWait(10);
        }
        QVERIFY(flag("overTarget"));
        QTRY_COMPARE(item("targetBox")->width(), 70.0);
        QTRY_COMPARE(item("panelElement")->position(), QPointF(150, 660));
        if (const QByteArray shot = qgetenv("KIVO_PANEL_SHOT"); !shot.isEmpty())
            window->grabWindow().save(QString::fromLocal8Bit(shot));

        // Back off it, then let go in the open: the target leaves and the flag stays down.
        QTest::mouseMove(window.get(), QPoint(150, 500));
        QVERIFY(!flag("overTarget"));
        QTest::qWait(150);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(150, 500));
        QVERIFY(!flag("targetShown"));
        QTRY_VERIFY(!item("targetOverlay")->isVisible());
        QVERIFY(!flag("hidden"));
        QVERIFY(!owner()->property("promotionHidden").toBool());
        QVERIFY(item("panelElement")->isVisible());
    }

    void releaseSettlesAtNearerSide_data() {
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<qreal>("settled");
        QTest::newRow("just left of the middle") << 0.49 << 0.0;
        QTest::newRow("at the middle") << 0.5 << 280.0;
        QTest::newRow("near the left edge") << 0.1 << 0.0;
        QTest::newRow("near the right edge") << 0.8 << 280.0;
    }
    void releaseSettlesAtNearerSide() {
        QFETCH(qreal, fraction);
        QFETCH(qreal, settled);
        // Start from the other side than where it should end.
        if (settled == 0.0)
            dragThrough(elementCentre(), {QPoint(300, 400)});
        else
            dragThrough(elementCentre(), {QPoint(10, 400)});
        waitSettled();
        QCOMPARE(num("elementLeft"), settled == 0.0 ? 280.0 : 0.0);

        const QPoint to(qRound(fraction * 400), 400);
        dragThrough(elementCentre(), {to});
        QCOMPARE(num("elementLeft"), settled);
        QCOMPARE(num("elementTop"), 280.0);
        waitSettled();
        QCOMPARE(item("panelElement")->x(), settled);
    }

    void fastFlingUpStopsBelowTheTop() {
        const QPoint from = elementCentre();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i) {
            QTest::mouseMove(window.get(), from - QPoint(0, 50 * i));
            QTest::qWait(5);
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from - QPoint(0, 300));
        QCOMPARE(num("elementTop"), 120.0); // the panel height, not 0
        QTRY_COMPARE(item("panelElement")->y(), 120.0);
    }

    // The release arithmetic with known velocities.
    void flingByVelocity_data() {
        QTest::addColumn<qreal>("vx");
        QTest::addColumn<qreal>("vy");
        QTest::addColumn<qreal>("left");
        QTest::addColumn<qreal>("top");
        QTest::newRow("resting") << 0.0 << 0.0 << 280.0 << 480.0;
        QTest::newRow("up past the top") << 0.0 << -480.0 << 280.0 << 120.0;
        QTest::newRow("down past the bottom") << 0.0 << 5000.0 << 280.0 << 680.0;
        QTest::newRow("left across the middle") << -100.0 << 0.0 << 0.0 << 480.0;
        QTest::newRow("left, not across") << -60.0 << 100.0 << 280.0 << 580.0;
    }
    void flingByVelocity() {
        QFETCH(qreal, vx);
        QFETCH(qreal, vy);
        QFETCH(qreal, left);
        QFETCH(qreal, top);
        // From the start position, left 280 and top 480 in a 400 by 800 page.
        panel->setProperty("dragEnabled", true);
        QVERIFY(QMetaObject::invokeMethod(panel, "release", Q_ARG(QVariant, vx), Q_ARG(QVariant, vy)));
        QCOMPARE(num("elementLeft"), left);
        QCOMPARE(num("elementTop"), top);
    }

    // The curve of a move is chosen from where it goes: settling at an edge bounces, a move that
    // ends in the open eases in without turning back.
    void edgeCurveFollowsTheDestination() {
        SteppedAnimations time;
        time.install();
        auto sampleX = [&](int ms) {
            // The animations' timers start from the event loop, two queued calls deep.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            QList<qreal> xs{item("panelElement")->x()};
            for (int t = 0; t < ms; t += 5) {
                time.step(5);
                xs << item("panelElement")->x();
            }
            return xs;
        };
        panel->setProperty("placed", true);
        panel->setProperty("dragEnabled", true);
        panel->setProperty("targetShown", true);
        QVERIFY(QMetaObject::invokeMethod(panel, "dragTo", Q_ARG(QVariant, 196.0), Q_ARG(QVariant, 520.0)));
        sampleX(150);
        QCOMPARE(item("panelElement")->position(), QPointF(196, 400));

        // Released left of the middle: it settles at the left edge, with the bounce.
        QVERIFY(QMetaObject::invokeMethod(panel, "release", Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0)));
        QCOMPARE(num("elementLeft"), 0.0);
        const QList<qreal> settle = sampleX(800);
        QCOMPARE(settle.last(), 0.0);
        QVERIFY2(turnsBack(settle), "the settle at the edge did not bounce");

        // From the edge into the open: no bounce.
        panel->setProperty("dragEnabled", true);
        panel->setProperty("targetShown", true);
        QVERIFY(QMetaObject::invokeMethod(panel, "dragTo", Q_ARG(QVariant, 150.0), Q_ARG(QVariant, 520.0)));
        const QList<qreal> move = sampleX(150);
        QCOMPARE(move.last(), 150.0);
        QVERIFY2(!turnsBack(move), "the move into the open bounced");
        time.uninstall();
    }

    void dropOnTargetHides() {
        dragThrough(elementCentre(), {QPoint(200, 500), QPoint(150, 780)});
        QVERIFY(flag("hidden"));
        QVERIFY(owner()->property("promotionHidden").toBool());
        QVERIFY(!item("panelElement")->isVisible());
        QVERIFY(!item("targetOverlay")->isVisible());
        QVERIFY(item("bodyContent")->isVisible());

        // With hidden set no gesture of the panel acts.
        const qreal left = num("elementLeft"), top = num("elementTop");
        dragThrough(QPoint(left + 60, top + 60), {QPoint(200, 300)});
        QVERIFY(!flag("targetShown"));
        QCOMPARE(num("elementLeft"), left);
        QCOMPARE(num("elementTop"), top);

        // The page's flag brings it back.
        owner()->setProperty("promotionHidden", false);
        QVERIFY(!flag("hidden"));
        QVERIFY(item("panelElement")->isVisible());
        dragThrough(elementCentre(), {QPoint(100, 300)});
        QCOMPARE(num("elementTop"), 180.0);
    }

    void dragElsewhereEndsDragMode() {
        // The child's own button still takes its taps; a tap on the rest of the element turns
        // drag mode on.
        QQuickItem* promo = item("promo");
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, elementCentre() - QPoint(0, 30));
        QCOMPARE(promo->property("clicks").toInt(), 1);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, elementCentre() + QPoint(0, 30));
        QCOMPARE(promo->property("clicks").toInt(), 1);
        QVERIFY(flag("dragEnabled"));

        dragThrough(QPoint(50, 100), {QPoint(60, 300)});
        QVERIFY(!flag("dragEnabled"));
        QVERIFY(!flag("targetShown"));
        QCOMPARE(num("elementLeft"), 280.0);
        QCOMPARE(num("elementTop"), 480.0);

        // An element update now moves nothing until the element is touched again.
        QVERIFY(QMetaObject::invokeMethod(panel, "dragTo", Q_ARG(QVariant, 100.0), Q_ARG(QVariant, 300.0)));
        QCOMPARE(num("elementLeft"), 280.0);
        QCOMPARE(num("elementTop"), 480.0);

        QTest::mouseClick(window.get(), Qt::LeftButton, {}, elementCentre() + QPoint(0, 30));
        QVERIFY(flag("dragEnabled"));
        // A tap on the page ends it too.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(50, 100));
        QVERIFY(!flag("dragEnabled"));
    }
};

QTEST_MAIN(TestDraggablePanel)
#include "test_draggable_panel.moc"
