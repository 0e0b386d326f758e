// The kit gallery drawn on a real display (Xvfb with GL), in both themes and both languages. Each
// combination is saved as a screenshot and checked where a colour must be.
#include "base/Spawn.h"
#include "platform/Clipboard.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/ShellSeams.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"
#include "GalleryWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <cmath>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {
// The kit's gallery, over the shell's modules.
struct Gallery : test::GalleryWindow {
    Gallery(const QString& page, bool chinese)
        : GalleryWindow(QStringLiteral("/tests/shell/KitGallery.qml"), page, chinese) {}
};

// The smallest distance to `want` of any pixel inside the item.
int nearestInside(const QImage& img, QQuickItem* item, QColor want) {
    int nearest = 1000;
    const QPoint origin = item->mapToScene(QPointF(0, 0)).toPoint();
    for (int y = 0; y < int(item->height()); ++y)
        for (int x = 0; x < int(item->width()); ++x)
            nearest = std::min(nearest, distance(pixel(img, origin + QPoint(x, y)), want));
    return nearest;
}

// What the link failure alert's copy action has done when it is drawn.
enum class Copy { None, Copied, Failed };
} // namespace

Q_DECLARE_METATYPE(Copy)

class TestKitPixels : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { test::stopServices(); }
    void initTestCase() {
        test::startServices();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real display (run_with_xvfb.sh)");
        setupTypography(test::services().typography);
        QVERIFY2(test::services().typography.loadedFamilies().contains(QStringLiteral("IBM Plex Sans")),
                 "the npm fonts are installed (scripts/setup) and copied into the build");
        QDir().mkpath(shotsDir());
    }
    void cleanup() { test::services().theme.applyThemeType(ThemeType::Light); }

    void gallery_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("light en") << false << false;
        QTest::newRow("dark en") << true << false;
        QTest::newRow("light zh") << false << true;
        QTest::newRow("dark zh") << true << true;
    }
    void gallery() {
        QFETCH(bool, dark);
        QFETCH(bool, chinese);
        test::services().theme.applyThemeType(dark ? ThemeType::Dark : ThemeType::Light);
        Gallery g(QStringLiteral("kit"), chinese);
        QVERIFY(g.root);
        const QImage img = g.grab();
        img.save(shot(QStringLiteral("kit"), dark, chinese));
        const ThemeData& base = test::services().theme.baseTheme();
        const QColor page = test::services().theme.theme().scaffoldBackgroundColor;

        // The card's face, and its shadow below it on the page.
        QQuickItem* card = g.item("galleryCard");
        QVERIFY(card);
        QVERIFY(distance(pixel(img, g.at(card, 0.6, 0.85)), base.cardColor) < 6);
        const QPoint belowCard = g.at(card, 0.5, 1.0) + QPoint(0, 2);
        if (!dark) QVERIFY2(pixel(img, belowCard).lightness() < page.lightness(), "the card casts a shadow");

        // The elevated button's fill and its tinted shadow; the disabled one is pale and flat.
        QQuickItem* elevated = g.item("galleryElevated");
        QVERIFY(distance(pixel(img, g.at(elevated, 0.1, 0.5)), base.colorScheme.primary) < 6);
        QQuickItem* shape = elevated->findChild<QQuickItem*>(QStringLiteral("appButtonShape"));
        const QPoint belowButton =
            shape->mapToScene(QPointF(shape->width() / 2, shape->height() + 2)).toPoint();
        QVERIFY2(distance(pixel(img, belowButton), page) > 8, "the elevated button casts a shadow");
        QQuickItem* disabled = g.item("galleryDisabled");
        QQuickItem* disabledShape = disabled->findChild<QQuickItem*>(QStringLiteral("appButtonShape"));
        const QPoint belowDisabled =
            disabledShape->mapToScene(QPointF(disabledShape->width() / 2, disabledShape->height() + 3))
                .toPoint();
        QVERIFY2(distance(pixel(img, belowDisabled), page) < 6, "a disabled button has no shadow");

        // A quarter bar: the fill at 10 %, the track at 60 %; a full bar at 95 %.
        QQuickItem* quarter = g.item("galleryBarQuarter");
        QVERIFY(distance(pixel(img, g.at(quarter, 0.1, 0.5)), base.colorScheme.primary) < 8);
        QVERIFY(distance(pixel(img, g.at(quarter, 0.6, 0.5)), base.dividerColor) < 8);
        QVERIFY(distance(pixel(img, g.at(g.item("galleryBarFull"), 0.95, 0.5)), QColor(0xFF4CAF50)) < 8);

        // The divider's dashes lie fully inside its area: dash at 2, gap at 6 on the top row.
        QQuickItem* divider = g.item("galleryDivider");
        const QPoint top = divider->mapToScene(QPointF(0, 0)).toPoint();
        const QColor dashPx = pixel(img, top + QPoint(2, 0));
        const QColor gapPx = pixel(img, top + QPoint(6, 0));
        QVERIFY2(distance(dashPx, base.colorScheme.onBackground) <
                     distance(gapPx, base.colorScheme.onBackground),
                 "a dash, then a gap");
        QVERIFY(distance(gapPx, page) < 6);

        // The pulsing dot is green at its centre.
        QQuickItem* ripple = g.item("galleryRipple");
        const QColor centre = pixel(img, g.at(ripple, 0.5, 0.5));
        QVERIFY2(centre.green() > centre.red() + 30 && centre.green() > centre.blue() + 30, "green centre");
    }

    void iconsAndSkeleton_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void iconsAndSkeleton() {
        QFETCH(bool, dark);
        test::services().theme.applyThemeType(dark ? ThemeType::Dark : ThemeType::Light);
        {
            Gallery g(QStringLiteral("icons"), false);
            QVERIFY(g.root);
            g.grab().save(shot(QStringLiteral("icons"), dark, false));
        }
        Gallery g(QStringLiteral("skeleton"), false);
        QVERIFY(g.root);
        const QImage img = g.grab();
        img.save(shot(QStringLiteral("skeleton"), dark, false));
        // The first block lies in the base colour or the band's highlight, never the page's.
        QQuickItem* block = g.item("skeletonBlock0");
        QVERIFY(block);
        const QColor base = dark ? QColor(0xFF1A1A1A) : QColor(0xFFF5F5F5);
        const QColor high = dark ? QColor(0xFF454545) : QColor(0xFFE0E0E0);
        const QColor px = pixel(img, g.at(block, 0.05, 0.5));
        QVERIFY(distance(px, base) < 4 || distance(px, high) < distance(base, high));
    }

    // A clipped rounded box shows its content only inside the rounded shape: the corner's tip is the
    // page, and the content reaches the straight edges. The software
    // renderer's run (test_kit_pixels_software) checks the same.
    void roundedClip_data() { iconsAndSkeleton_data(); }
    void roundedClip() {
        QFETCH(bool, dark);
        test::services().theme.applyThemeType(dark ? ThemeType::Dark : ThemeType::Light);
        Gallery g(QStringLiteral("clip"), false);
        QVERIFY(g.root);
        const QImage img = g.grab();
        img.save(shot(QStringLiteral("clip"), dark, false));
        const QColor page = test::services().theme.theme().scaffoldBackgroundColor;
        const struct {
            const char* name;
            QColor content;
            qreal radius;
        } boxes[] = {{"galleryClipBox", QColor(0xFF00FF), 24}, {"galleryClipCard", QColor(0x00FFFF), 16}};
        for (const auto& b : boxes) {
            QQuickItem* box = g.item(b.name);
            QVERIFY(box);
            const QPoint origin = box->mapToScene(QPointF(0, 0)).toPoint();
            const int w = int(box->width()), h = int(box->height());
            const int r = int(b.radius);
            // Outside the arc at every corner: the page (the card's shadow may darken it a little).
            const QPoint tips[] = {{1, 1}, {w - 2, 1}, {w - 2, h - 2}, {1, h - 2}};
            for (const QPoint& tip : tips) {
                const QColor px = pixel(img, origin + tip);
                QVERIFY2(distance(px, page) < 40, qPrintable(QStringLiteral("%1 corner (%2,%3) shows %4")
                                                                 .arg(b.name)
                                                                 .arg(tip.x())
                                                                 .arg(tip.y())
                                                                 .arg(px.name())));
            }
            // The card's corners show its shadow over the page, as an unclipped card's do.
            if (QQuickItem* plain = g.item("galleryPlainCard"); b.radius == 16 && plain) {
                const QPoint plainOrigin = plain->mapToScene(QPointF(0, 0)).toPoint();
                for (const QPoint& tip : tips) {
                    const QColor px = pixel(img, origin + tip), want = pixel(img, plainOrigin + tip);
                    QVERIFY2(distance(px, want) < 4,
                             qPrintable(QStringLiteral("card corner (%1,%2) shows %3, not %4")
                                            .arg(tip.x())
                                            .arg(tip.y())
                                            .arg(px.name(), want.name())));
                }
            }
            // Inside the rounded shape: the content, also right at the straight edges.
            const QPoint inside[] = {{w / 2, h / 2}, {w / 2, 0}, {0, h / 2}, {r / 2 + 2, r / 2 + 2}};
            for (const QPoint& p : inside)
                QVERIFY2(distance(pixel(img, origin + p), b.content) < 8,
                         qPrintable(QStringLiteral("%1 (%2,%3)").arg(b.name).arg(p.x()).arg(p.y())));
        }
    }

    // The alert over the dimmed page in each kind: the iOS-like face is its own grey, the plain one
    // the card colour, the page behind is darkened by the kind's dim, and the actions are drawn in
    // the scheme's primary colour.
    void alert_data() {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("dark");
        QTest::newRow("iOS-like light") << false << false;
        QTest::newRow("iOS-like dark") << false << true;
        QTest::newRow("plain light") << true << false;
        QTest::newRow("plain dark") << true << true;
    }
    void alert() {
        QFETCH(bool, plain);
        QFETCH(bool, dark);
        test::services().theme.applyThemeType(dark ? ThemeType::Dark : ThemeType::Light);
        const QString name = plain ? QStringLiteral("plainAlert") : QStringLiteral("alert");
        Gallery g(name, false);
        QVERIFY(g.root);
        QObject* alert = nullptr;
        QTRY_VERIFY((alert = g.window->findChild<QObject*>(QStringLiteral("galleryAlert"))));
        QTRY_VERIFY(alert->property("opened").toBool());
        const QImage img = g.grab();
        img.save(shot(name, dark, false));
        const ThemeData& base = test::services().theme.baseTheme();

        auto* face = alert->property("background").value<QQuickItem*>();
        QVERIFY(face);
        const QColor faceColor = plain ? base.cardColor : dark ? QColor(0x2C2C2E) : QColor(0xF7F7F7);
        QVERIFY2(distance(pixel(img, g.at(face, 0.03, 0.5)), faceColor) < 6,
                 qPrintable(pixel(img, g.at(face, 0.03, 0.5)).name()));
        const QColor page = test::services().theme.theme().scaffoldBackgroundColor;
        const qreal kept = 1.0 - (plain ? 0x8A : 0x66) / 255.0;
        const QColor dimmed = QColor::fromRgbF(page.redF() * kept, page.greenF() * kept, page.blueF() * kept);
        QVERIFY2(distance(pixel(img, QPoint(4, 4)), dimmed) < 6, qPrintable(pixel(img, QPoint(4, 4)).name()));

        QQuickItem* ok = test::QmlDriver::find(g.window->contentItem(), QStringLiteral("galleryAlertOk"));
        QVERIFY(ok);
        int nearest = 1000;
        const QPoint origin = ok->mapToScene(QPointF(0, 0)).toPoint();
        for (int y = 0; y < int(ok->height()); ++y)
            for (int x = 0; x < int(ok->width()); ++x)
                nearest =
                    std::min(nearest, distance(pixel(img, origin + QPoint(x, y)), base.colorScheme.primary));
        QVERIFY2(nearest < 40, qPrintable(QString::number(nearest)));
    }

    // The link failure alert is an iOS-like alert: its face and dim in each theme, its two actions
    // in the theme's accent, and its status line in the status colour the copy left.
    void openUrlAlert_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Copy>("copy");
        QTest::newRow("light") << false << Copy::None;
        QTest::newRow("dark") << true << Copy::None;
        QTest::newRow("light copied") << false << Copy::Copied;
        QTest::newRow("dark copied") << true << Copy::Copied;
        QTest::newRow("light copy failed") << false << Copy::Failed;
        QTest::newRow("dark copy failed") << true << Copy::Failed;
    }
    void openUrlAlert() {
        QFETCH(bool, dark);
        QFETCH(Copy, copy);
        test::services().theme.applyThemeType(dark ? ThemeType::Dark : ThemeType::Light);
        auto clipboard = std::make_unique<MemoryClipboard>();
        clipboard->failing = copy == Copy::Failed;
        Clipboard::install(std::move(clipboard));
        OpenUrl& service = test::services().openUrl;
        Gallery g(QStringLiteral("openUrlAlert"), false);
        QVERIFY(g.root);
        QObject* alert = nullptr;
        QTRY_VERIFY((alert = g.window->findChild<QObject*>(QStringLiteral("openUrlFailedDialog"))));
        spawn(service.showOpenUrlFailedDialog(QStringLiteral("https://pay.example.com/checkout?token=1")),
              QStringLiteral("dialog"));
        const auto closeAtEnd = qScopeGuard([&] { service.closeDialog(); });
        QTRY_VERIFY(alert->property("opened").toBool());
        if (copy != Copy::None) {
            service.copyLink();
            QTRY_VERIFY(!service.statusText().isEmpty());
        }
        const QImage img = g.grab();
        const char* names[] = {"", "-copied", "-copy-failed"};
        img.save(shot(QStringLiteral("openUrlAlert") + QLatin1String(names[int(copy)]), dark, false));

        auto* face = alert->property("background").value<QQuickItem*>();
        QVERIFY(face);
        const QColor faceColor = dark ? QColor(0x2C2C2E) : QColor(0xF7F7F7);
        QVERIFY2(distance(pixel(img, g.at(face, 0.03, 0.5)), faceColor) < 6,
                 qPrintable(pixel(img, g.at(face, 0.03, 0.5)).name()));
        const QColor page = test::services().theme.theme().scaffoldBackgroundColor;
        const qreal kept = 1.0 - 0x66 / 255.0;
        const QColor dimmed = QColor::fromRgbF(page.redF() * kept, page.greenF() * kept, page.blueF() * kept);
        QVERIFY2(distance(pixel(img, QPoint(4, 4)), dimmed) < 6, qPrintable(pixel(img, QPoint(4, 4)).name()));

        const QColor accent = test::services().theme.colorPair().accent;
        for (const char* action : {"openUrlFailedCopyButton", "openUrlFailedConfirmButton"}) {
            QQuickItem* button = test::QmlDriver::find(g.window->contentItem(), QString::fromLatin1(action));
            QVERIFY2(button, action);
            const int nearest = nearestInside(img, button, accent);
            QVERIFY2(nearest < 40, qPrintable(QStringLiteral("%1: %2").arg(action).arg(nearest)));
        }
        QQuickItem* status =
            test::QmlDriver::find(g.window->contentItem(), QStringLiteral("openUrlFailedStatus"));
        QVERIFY(status);
        if (copy == Copy::None) {
            QVERIFY(status->property("text").toString().isEmpty());
            return;
        }
        const QColor want = copy == Copy::Copied ? AppTheme::green() : AppTheme::red();
        const int nearest = nearestInside(img, status, want);
        QVERIFY2(nearest < 40, qPrintable(QString::number(nearest)));
    }
};

QTEST_MAIN(TestKitPixels)
#include "test_kit_pixels.moc"
