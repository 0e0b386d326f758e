// A floating message over an open store sheet, drawn on a real display (Xvfb with GL): the kit's
// message host above a sheet of the store's.
#include "GalleryWindow.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/ShellSeams.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {
// The sheet's gallery, over the whole client's module.
struct Gallery : test::GalleryWindow {
    Gallery(const QString& page, bool chinese)
        : GalleryWindow(QStringLiteral("/tests/app/SheetGallery.qml"), page, chinese) {}
};
} // namespace

class TestSheetPixels : public QObject {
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

    // A floating message stands above an open sheet and its dimmed backdrop.
    void messageAboveSheet() {
        Gallery g(QStringLiteral("message"), false);
        QVERIFY(g.root);
        QQuickItem* bar = g.item("messageBar");
        QVERIFY(bar);
        // The bar fades in; on a busy machine that can outlast the settling wait.
        QTRY_COMPARE(bar->opacity(), 1.0);
        const QImage img = g.grab();
        img.save(shot(QStringLiteral("message"), false, false));
        QVERIFY(bar->isVisible());
        const QPoint p = bar->mapToScene(QPointF(6, bar->height() / 2)).toPoint();
        QVERIFY2(distance(pixel(img, p), QColor(0xFF4CAF50)) < 12, qPrintable(pixel(img, p).name()));
    }
};

QTEST_MAIN(TestSheetPixels)
#include "test_sheet_pixels.moc"
