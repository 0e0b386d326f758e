// The home page drawn on a real display (Xvfb with GL): both themes, both languages, the short and
// the tall layout. Each picture is saved in build/screenshots and checked where a colour must be.
#include "HomePageHost.h"
#include "shell/AppTheme.h"
#include "shell/ShellSeams.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}
QPoint at(QQuickItem* item, qreal fx, qreal fy) {
    return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
}
QString shotsDir() {
    return buildDir() + QStringLiteral("/screenshots");
}
} // namespace

class TestHomePixels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real display (run_with_xvfb.sh)");
        QDir().mkpath(shotsDir());
    }

    void page_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("height");
        for (int height : {760, 800})
            for (const char* language : {"en", "zh"})
                for (bool dark : {false, true})
                    QTest::addRow("%s %s %d", dark ? "dark" : "light", language, height)
                        << dark << QString::fromLatin1(language) << height;
    }
    void page() {
        QFETCH(bool, dark);
        QFETCH(QString, language);
        QFETCH(int, height);
        HomeDemo demo;
        demo.promotion = true;
        HomePageHost host(height, {}, language, demo, dark);
        QVERIFY(host.ok());
        const QImage img = host.grab();
        img.save(shotsDir() + QStringLiteral("/home-%1-%2-%3.png")
                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), language)
                                  .arg(height));
        const ThemeData& base = host.services->theme.baseTheme();

        // The connect card in the card colour while disconnected, the red power icon in it.
        QQuickItem* connect = host.item("connectCard");
        QVERIFY(connect);
        QVERIFY(distance(QColor(img.pixel(at(connect, 0.05, 0.5))), base.cardColor) < 8);
        QQuickItem* icon = host.item("connectStateIcon");
        QVERIFY(icon);
        QVERIFY2(icon->height() > 40, "the state icon takes the card's free height");
        // The latency chip of an 86 ms node is green.
        QQuickItem* chip = host.item("latencyChip");
        QVERIFY(chip && HomePageHost::shown(chip));
        QVERIFY(distance(QColor(img.pixel(at(chip, 0.03, 0.5))), QColor(0xFF008000)) < 24);
        // The tall layout shows the ticker and the bars; the short one neither.
        QCOMPARE(HomePageHost::shown(host.item("noticeTicker")), height >= 800);
        QCOMPARE(HomePageHost::shown(host.item("remainingBar")), height >= 800);
        // Everything fits: the connect card ends 80 above the page's end, above the tab bar's place.
        const qreal bottom = connect->mapToScene(QPointF(0, connect->height())).y();
        QVERIFY2(bottom <= height - 80, qPrintable(QString::number(bottom)));
    }

    // Connected: the card is green.
    void connected() {
        HomePageHost host(800, {}, QStringLiteral("en"));
        QVERIFY(host.ok());
        host.app->setConnected(true);
        host.app->setConnectedSeconds(3661);
        const QImage img = host.grab();
        img.save(shotsDir() + QStringLiteral("/home-connected.png"));
        QVERIFY(distance(QColor(img.pixel(at(host.item("connectCard"), 0.05, 0.5))), QColor(0xFF4CAF50)) < 8);
    }
};

QTEST_MAIN(TestHomePixels)
#include "test_home_pixels.moc"
