// The shared views: the arithmetic behind them (bars, dashes, ripple discs, skeleton blocks), the
// shadow records, and the views as a page builds them (offscreen).
#include "shell/AppTheme.h"
#include "shell/ShellSeams.h"
#include "shell/kit/IconGlyphs.h"
#include "shell/kit/KitGeometry.h"
#include "shell/kit/MyShadow.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"
#include "ViewKitPage.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRawFont>
#include <QTest>
#include <cmath>
#include <memory>

using namespace kivo;

namespace {
// The shell's modules only: a view of a higher layer does not load here.
struct Page : test::ViewKitPage {
    // The body is a QML snippet placed after three imports: the theme, the kit and the shell. A
    // body can use their types by bare name, while a view from any other module fails to load.
    explicit Page(const QByteArray& body)
        : ViewKitPage("import KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell", body) {}
};

// An icon button's declaration and what it does; a row names only what it does.
struct IconButtonRow {
    // QML property text spliced into the AppIconButton declaration after "x: 100; ".
    QByteArray button;
    // Whether a click and the keys run the action, and whether Tab reaches the button.
    bool acts = false;
    // Whether a click leaves active focus on the button.
    bool clickFocuses = false;
    // Whether the busy indicator shows in place of the icon.
    bool busyIcon = false;
};
} // namespace

// Lets QTest::addColumn and QFETCH carry a whole row through a QVariant.
Q_DECLARE_METATYPE(IconButtonRow)

class TestViewKit : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { test::stopServices(); }
    // Services start once for the whole case, and typography is set up as at start-up so views
    // with text measure as they would in the app.
    void initTestCase() {
        test::startServices();
        setupTypography(test::services().typography);
    }
    // Each test starts from the Light theme, whatever the one before it applied.
    void cleanup() { test::services().theme.applyThemeType(ThemeType::Light); }

    // The expected width is the value clamped to 0..1 times the 200 px track: 0.25 gives 50, 1.7
    // clamps to 1 and gives 200, -0.2 gives 0, and NaN also gives 0.
    void barWidths_data() {
        QTest::addColumn<qreal>("value");
        QTest::addColumn<qreal>("width");
        QTest::newRow("below 0") << -0.2 << 0.0;
        QTest::newRow("a quarter") << 0.25 << 50.0;
        QTest::newRow("above 1") << 1.7 << 200.0;
        QTest::newRow("not a number") << qQNaN() << 0.0;
    }
    // Both the kit function and AppProgressBar's fillWidth must give the same width for each row.
    void barWidths() {
        QFETCH(qreal, value);
        QFETCH(qreal, width);
        QCOMPARE(kit::barWidth(200, value), width);
        // QML spells the value NaN, so that row writes the literal by hand instead of using
        // QByteArray::number.
        Page page(QByteArray("AppProgressBar { objectName: \"bar\"; width: 200; value: ") +
                  (std::isnan(value) ? QByteArray("NaN") : QByteArray::number(value)) + " }");
        QCOMPARE(page.item("bar")->property("fillWidth").toReal(), width);
    }

    // Dash 5 and gap 3 make a period of 8. A length under two periods (16) gets no dashes at all,
    // although 15 would fit two. At 16 the dashes are [0,5] and [8,13]. At 100 they start at 0, 8,
    // …, 88: a start of 96 would end at 101, so there are 12.
    void lineDashes_data() {
        QTest::addColumn<qreal>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("lastStart");
        QTest::addColumn<qreal>("lastEnd");
        QTest::newRow("15: under two periods") << 15.0 << 0 << 0.0 << 0.0;
        QTest::newRow("16") << 16.0 << 2 << 8.0 << 13.0;
        QTest::newRow("100") << 100.0 << 12 << 88.0 << 93.0;
        QTest::newRow("not a number") << qQNaN() << 0 << 0.0 << 0.0;
    }
    void lineDashes() {
        QFETCH(qreal, length);
        QFETCH(int, count);
        QFETCH(qreal, lastStart);
        QFETCH(qreal, lastEnd);
        const auto dashes = kit::lineDashes(length, 5, 3);
        QCOMPARE(dashes.size(), count);
        // An empty list has no first or last dash to compare.
        if (count == 0) return;
        QCOMPARE(dashes.first(), (kit::Dash{0, 5}));
        QCOMPARE(dashes.last(), (kit::Dash{lastStart, lastEnd}));
    }

    // The outline's dashes run round the rectangle; the last one is cut at the contour's end.
    void outlineDashes() {
        // Each dash follows the outline, so the rectangle's 60 px perimeter holds 8 periods and
        // the contour's end trims the last dash.
        QPainterPath rect;
        rect.addRect(0, 0, 20, 10); // perimeter 60
        const QPainterPath dashed = kit::dashPath(rect, 5, 3);
        const auto parts = dashed.toSubpathPolygons();
        QCOMPARE(parts.size(), 8); // dashes start at 0, 8, ..., 56; the last holds 4
        qreal last = 0;
        // Summing the segment lengths of the last subpath measures it even if it bends round a
        // corner.
        for (int i = 1; i < parts.last().size(); ++i)
            last += QLineF(parts.last()[i - 1], parts.last()[i]).length();
        QVERIFY(std::abs(last - 4) < 1e-6);
        // A dash across a corner follows it: the one from 16 to 21 turns at (20, 0).
        QVERIFY(parts[2].contains(QPointF(20, 0)));
    }

    // A 100 px divider gets the same 12 dashes as lineDashes(100, 5, 3). Pixel x 2 lies in the
    // first dash [0,5] and x 6 in the gap [5,8]. Row 1 must stay clear, because the stroke is
    // inset to the first row.
    void dividerDrawsInside() {
        Page page("Item { width: 100; height: 20; DashedDivider { objectName: \"d\"; width: 100; color: "
                  "\"black\" } }");
        auto* painter = page.item("d")->findChild<QQuickItem*>(QStringLiteral("dashedPainter"));
        QVERIFY(painter);
        QVariantList drawn;
        // lineSegments is reached through the meta-object, as QML would call it.
        QMetaObject::invokeMethod(painter, "lineSegments", Q_RETURN_ARG(QVariantList, drawn));
        QCOMPARE(drawn.size(), 12);
        // Paint it into an image of its own size: the whole 1 px stroke is in the first row.
        auto* item = static_cast<DashedOutlinePainter*>(painter);
        QImage img(100, 2, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        item->paint(&p);
        p.end();
        QCOMPARE(qAlpha(img.pixel(2, 0)), 255);
        QCOMPARE(qAlpha(img.pixel(6, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(2, 1)), 0);
    }

    // The expected radii are 9·√(k/4) for k = 0…5, where 9 is half of the 18 px size: 4.5, 6.364,
    // 7.794, 9, 10.06. The opacities fall by a quarter per step and stop at 0. The 0.005 tolerance
    // covers the radii being listed to three decimals.
    void rippleDiscs() {
        const auto discs = kit::rippleDiscs(18, 0);
        const QList<qreal> radii = {0, 4.5, 6.364, 7.794, 9, 10.06};
        const QList<qreal> opacities = {1, 0.75, 0.5, 0.25, 0, 0};
        QCOMPARE(discs.size(), 6);
        for (int k = 0; k < 6; ++k) {
            QVERIFY2(std::abs(discs[k].radius - radii[k]) < 0.005,
                     qPrintable(QString::number(discs[k].radius)));
            QCOMPARE(discs[k].opacity, opacities[k]);
        }
        QCOMPARE(kit::rippleScale(0.5), 1.0);
    }

    // The painter draws in the colour it is given, not a fixed green.
    void ripplePainterUsesItsColour() {
        // The ripple is painted halfway through (t 0.5) in pure blue. The centre pixel must then
        // be mostly blue with little green.
        RipplePainter painter;
        painter.setSize(QSizeF(18, 18));
        painter.setColor(QColor(0, 0, 255));
        painter.setT(0.5);
        QImage img(18, 18, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        painter.paint(&p);
        p.end();
        const QColor centre = QColor::fromRgba(img.pixel(9, 9));
        QVERIFY(centre.blue() > 200 && centre.green() < 50);
    }

    // A default MyShadow has alpha 36 and no blur. initCardShadow gives the card values spelled
    // out by toString, and AppShadowCard's effectiveShadow must carry those same numbers.
    void shadows() {
        MyShadow plain;
        QCOMPARE(plain.alpha(), 36);
        QCOMPARE(plain.blurRadius(), 0.0);
        MyShadow card;
        initCardShadow(card);
        QCOMPARE(card.toString(),
                 QStringLiteral("MyShadow{alpha: 25, elevation: 3.0, spreadRadius: 0.375, blurRadius: 6.0, "
                                "offset: Offset(0.0, 3.0), position: MyShadowPosition.bottom, color: null, "
                                "darkShadow: false}"));
        Page page("AppShadowCard { objectName: \"card\"; width: 100; height: 50; radius: 16 }");
        auto* shadow = page.item("card")->property("effectiveShadow").value<MyShadow*>();
        QVERIFY(shadow);
        QCOMPARE(shadow->alpha(), 25);
        QCOMPARE(shadow->blurRadius(), 6.0);
        QCOMPARE(shadow->spreadRadius(), 0.375);
        QCOMPARE(shadow->offset(), QPointF(0, 3));
    }

    // A box shadow is opaque at its middle and clear at its rim; shadows that differ in colour or
    // size are drawn as themselves, never as one drawn before.
    void boxShadowsFollowTheirShape() {
        // Paints one BoxShadow with corner radius 8 into a transparent image of the shadow's own
        // size, so each call starts from an empty canvas.
        auto paint = [](QSizeF size, QColor color, qreal blur) {
            BoxShadow shadow;
            shadow.setSize(size);
            shadow.setColor(color);
            shadow.setCornerRadius(8);
            shadow.setBlurRadius(blur);
            QImage img(size.toSize(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            shadow.paint(&p);
            p.end();
            return img;
        };
        // With a blur of 6 the centre is the full colour. The rounded corner at (0,0) stays clear.
        // Pixel (50,8) lies in the top edge's blur band, so it is only partly opaque.
        const QImage red = paint({100, 80}, QColor(255, 0, 0), 6);
        QCOMPARE(QColor::fromRgba(red.pixel(50, 40)), QColor(255, 0, 0));
        QCOMPARE(qAlpha(red.pixel(0, 0)), 0);
        QVERIFY(qAlpha(red.pixel(50, 8)) > 0 && qAlpha(red.pixel(50, 8)) < 255);
        const QImage blue = paint({100, 80}, QColor(0, 0, 255), 6);
        QCOMPARE(QColor::fromRgba(blue.pixel(50, 40)), QColor(0, 0, 255));
        // Painting red again must give an identical image. The blue and the wider shadow must show
        // their own colour and size. A shadow that reused an earlier image would fail one of
        // these.
        QCOMPARE(paint({100, 80}, QColor(255, 0, 0), 6), red);
        const QImage wider = paint({140, 80}, QColor(255, 0, 0), 6);
        QCOMPARE(wider.size(), QSize(140, 80));
        QCOMPARE(QColor::fromRgba(wider.pixel(100, 40)), QColor(255, 0, 0));
        // Without a blur the shape's own edge.
        const QImage sharp = paint({100, 80}, QColor(255, 0, 0), 0);
        // With no blur, even y 1 is inside the shape and fully opaque.
        QCOMPARE(qAlpha(sharp.pixel(50, 1)), 255);
    }

    // A shadow made from its short copy, its straight middle repeated, is the whole blur's pixel
    // for pixel: the cards' sizes, fractional edges, square and large corners, no blur, a strong
    // blur, and shapes short in one direction only.
    void boxShadowsOfAnySizeAreTheWholeBlur_data() {
        // Sizes and corners include fractions, a zero corner, a corner as large as half the
        // height, no blur, a strong blur, and shapes whose one side is too short to have a
        // straight middle.
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("corner");
        QTest::addColumn<qreal>("blur");
        QTest::newRow("plan card") << QSizeF(392.75, 431) << 16.375 << 6.0;
        QTest::newRow("fractional edges") << QSizeF(367.5, 200.25) << 16.375 << 6.0;
        QTest::newRow("square corners") << QSizeF(300, 300) << 0.0 << 6.0;
        QTest::newRow("round button") << QSizeF(240, 114) << 45.0 << 12.0;
        QTest::newRow("no blur") << QSizeF(300, 160) << 8.0 << 0.0;
        QTest::newRow("strong blur") << QSizeF(420, 380) << 16.0 << 24.0;
        QTest::newRow("wide and low") << QSizeF(400, 60) << 16.375 << 6.0;
        QTest::newRow("narrow and tall") << QSizeF(70, 500) << 16.375 << 6.0;
        QTest::newRow("smaller than its middle") << QSizeF(90, 90) << 16.375 << 6.0;
    }
    // The extent comes from a BoxShadow with the same blur, and both builders receive it. Size and
    // format are compared first so the pixel loop can index both images. The first differing pixel
    // is reported as two 8-digit hex values.
    void boxShadowsOfAnySizeAreTheWholeBlur() {
        QFETCH(QSizeF, size);
        QFETCH(qreal, corner);
        QFETCH(qreal, blur);
        BoxShadow item;
        item.setBlurRadius(blur);
        const qreal e = item.extent();
        const QColor color(20, 30, 40, 64);
        const QImage whole = kit::blurredShadow(size.width(), size.height(), e, corner, blur, color);
        const QImage made = kit::boxShadowImage(size.width(), size.height(), e, corner, blur, color);
        QCOMPARE(made.size(), whole.size());
        QCOMPARE(made.format(), whole.format());
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (made.pixel(x, y) != whole.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(made.pixel(x, y), 8, 16)
                                         .arg(whole.pixel(x, y), 8, 16)));
    }

    // With these arguments every block has a 24 px left margin and a width of 400 − 48 = 352,
    // apart from the 200 px square. The blocks are separated by 16 px: 24+200+16 = 240, 240+90+16
    // = 346, 346+80+16 = 442. The last block stretches down to 800 − 24 − 80, which makes it 254
    // tall.
    void skeleton() {
        const auto blocks = kit::skeletonBlocks(400, 400, 800);
        QCOMPARE(blocks[0], QRectF(24, 24, 200, 200));
        QCOMPARE(blocks[1], QRectF(24, 240, 352, 90));
        QCOMPARE(blocks[2], QRectF(24, 346, 352, 80));
        QCOMPARE(blocks[3], QRectF(24, 442, 352, 800 - 24 - 80 - 442));
        Page page("PageLoadingSkeleton { objectName: \"s\"; anchors.fill: parent }");
        // The QML skeleton's first block, found by its objectName, must sit where the kit places
        // block 0.
        auto* first = page.window->findChild<QQuickItem*>(QStringLiteral("skeletonBlock0"));
        QVERIFY(first);
        QCOMPARE(QRectF(first->x(), first->y(), first->width(), first->height()), QRectF(24, 24, 200, 200));
    }

    // A disabled elevated button: primary at alpha 100, flat; pressed twice its elevation.
    void buttons() {
        // "off" has no pressAction and "on" has one, each with elevation 3. "outlined" has a
        // pressAction and the Outlined kind.
        Page page("Column {\n"
                  " AppButton { objectName: \"off\"; elevation: 3; AppText { text: \"x\" } }\n"
                  " AppButton { objectName: \"on\"; elevation: 3; pressAction: function () { col.clicks++ }; "
                  "AppText { text: \"y\" } }\n"
                  " AppButton { objectName: \"outlined\"; kind: MyButtonType.Outlined; pressAction: function "
                  "() {} }\n"
                  " id: col; property int clicks: 0; objectName: \"column\" }");
        // Without a pressAction the button is disabled. Its fill is drawn at alpha 100, its
        // elevation drops to 0 and its shadow item is hidden.
        auto* off = page.item("off");
        QVERIFY(!off->isEnabled());
        QCOMPARE(off->property("fillColor").value<QColor>().alpha(), 100);
        QCOMPARE(off->property("currentElevation").toReal(), 0.0);
        QVERIFY(!off->findChild<QQuickItem*>(QStringLiteral("appButtonShadow"))->isVisible());

        auto* on = page.item("on");
        QVERIFY(on->isEnabled());
        QCOMPARE(on->property("fillColor").value<QColor>(),
                 test::services().theme.baseTheme().colorScheme.primary);
        // QTest mouse events take window coordinates, so the button's centre is mapped to the
        // scene.
        const QPoint centre = on->mapToScene(QPointF(on->width() / 2, on->height() / 2)).toPoint();
        QTest::mousePress(page.window.get(), Qt::LeftButton, {}, centre);
        // While pressed, the elevation doubles from 3 to 6.
        QCOMPARE(on->property("currentElevation").toReal(), 6.0);
        QTest::mouseRelease(page.window.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(page.item("column")->property("clicks").toInt(), 1);
        on->forceActiveFocus();
        // Space and Return each run the action once more, on top of the click: 1 + 2 = 3.
        QTest::keyClick(page.window.get(), Qt::Key_Space);
        QTest::keyClick(page.window.get(), Qt::Key_Return);
        QCOMPARE(page.item("column")->property("clicks").toInt(), 3);

        auto* outlined = page.item("outlined");
        auto* shape = outlined->findChild<QQuickItem*>(QStringLiteral("appButtonShape"));
        // The outlined button's shape carries a border whose colour has alpha 0.
        QCOMPARE(shape->property("border").value<QObject*>()->property("color").value<QColor>().alpha(), 0);
    }

    void boxes() {
        Page page(
            "Item {\n"
            " property int taps: 0; objectName: \"page\"\n"
            " AppBox { objectName: \"circle\"; shape: AppBox.Circle; radius: 3; width: 40; height: 40 }\n"
            " AppBox { objectName: \"tap\"; y: 100; width: 60; height: 40; tapAction: function () { "
            "parent.taps++ } }\n"
            "}");
        // A Circle box ignores its radius of 3 and rounds to half its 40 px side, which is 20.
        auto* circle = page.item("circle")->findChild<QQuickItem*>(QStringLiteral("appBoxBackground"));
        QCOMPARE(circle->property("radius").toReal(), 20.0);
        auto* tap = page.item("tap");
        // A click at (30, 20), the middle of the 60×40 box, must run tapAction exactly once.
        QTest::mouseClick(page.window.get(), Qt::LeftButton, {}, tap->mapToScene(QPointF(30, 20)).toPoint());
        QCOMPARE(page.item("page")->property("taps").toInt(), 1);
    }

    // Every icon the pages name is in its installed font.
    void iconGlyphs() {
        // For every table entry, the family must be installed, and a raw font built from it must
        // resolve to that same family rather than a fallback. It must also hold the glyph. A
        // failure names the icon and its hex code.
        for (const IconGlyph& g : iconGlyphTable()) {
            const QFont font(g.family);
            QVERIFY2(QFontDatabase::families().contains(g.family), qPrintable(g.family));
            const QRawFont raw = QRawFont::fromFont(QFont(g.family, 16, g.weight));
            QVERIFY2(raw.isValid() && raw.familyName() == g.family, qPrintable(g.family));
            QVERIFY2(raw.supportsCharacter(g.glyph),
                     qPrintable(QStringLiteral("%1 %2").arg(g.name).arg(g.code, 0, 16)));
        }
        // A code that is not in the Material table yields empty text instead of a character.
        Page page("AppIcon { objectName: \"unknown\"; set: IconSet.Material; code: 0x1234 }");
        QCOMPARE(page.item("unknown")->property("text").toString(), QString());
        // A Material name is drawn by the font's character, never as its letters.
        const QRawFont material = QRawFont::fromFont(QFont(materialFamily({}), 16));
        // Each name must resolve to a code point that the Material font can draw.
        for (const char* name :
             {"arrow_forward", "local_offer", "lock", "mail_outline", "visibility", "visibility_off"}) {
            const auto point = materialCodePoint(QString::fromLatin1(name));
            QVERIFY2(point && material.supportsCharacter(*point), name);
        }
        Page named("Row { AppIcon { objectName: \"offer\"; material: \"local_offer\" }\n"
                   "AppIcon { objectName: \"nameless\"; material: \"no_such_icon\" } }");
        // A known name becomes its single character, and an unknown name becomes empty text.
        QCOMPARE(named.item("offer")->property("text").toString(), QString(QChar(0xE3AA)));
        QCOMPARE(named.item("nameless")->property("text").toString(), QString());
    }

    // The notification page's close control (Material 0xEF57) draws a cross: its ink is a square
    // that is the same mirrored about its diagonal, inked at the centre and not at the middle of
    // its edges (three bars, a plus or a box all fail one of these).
    void closeIconIsACross() {
        const auto g = iconGlyph(IconSet::Material, 0xEF57);
        QVERIFY(g);
        // The glyph is drawn black at 96 px, centred on white. A pixel counts as ink when its grey
        // level is under 128, and the bounding box of all ink is then measured.
        QImage img(128, 128, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter painter(&img);
            QFont font(g->family);
            font.setPixelSize(96);
            font.setWeight(QFont::Weight(g->weight));
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(img.rect(), Qt::AlignCenter,
                             QString::fromUcs4(reinterpret_cast<const char32_t*>(&g->glyph), 1));
        }
        const auto inked = [&](int x, int y) { return qGray(img.pixel(x, y)) < 128; };
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (inked(x, y)) box |= QRect(x, y, 1, 1);
        QVERIFY2(box.width() > 20, "the glyph draws");
        // The ink box must be square to within 2 px.
        QVERIFY2(std::abs(box.width() - box.height()) <= 2,
                 qPrintable(QStringLiteral("ink %1 x %2").arg(box.width()).arg(box.height())));
        // Each inked pixel at (x, y) is compared with its mirror at (y, x). The loop bounds keep
        // both points inside the box when it is not exactly square. Fewer than one mismatch in 20
        // inked pixels passes.
        int ink = 0, mismatched = 0;
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.height() && x < box.width() && y < box.width(); ++x) {
                const bool a = inked(box.left() + x, box.top() + y);
                ink += a;
                mismatched += a != inked(box.left() + y, box.top() + x);
            }
        QVERIFY2(mismatched * 20 < ink, qPrintable(QStringLiteral("%1 of %2").arg(mismatched).arg(ink)));
        const QPoint c = box.center();
        // A cross is inked at its centre. It is clear one pixel inside the middle of its top edge
        // and of its left edge.
        QVERIFY(inked(c.x(), c.y()));
        QVERIFY(!inked(c.x(), box.top() + 1));
        QVERIFY(!inked(box.left() + 1, c.y()));
    }

    // The home tab's alerts: the text wraps to the dialog's width, not to its row of actions, and
    // the actions sit at the end.
    void homeAlertLayout() {
        // Two actions and a long text. The text should need at least two lines at the dialog's
        // width.
        Page page("AppAlert { kind: AppAlert.Plain; objectName: \"alert\"; title: \"TUN\"; "
                  "text: \"Enhanced mode routes all of this computer's traffic through the proxy, "
                  "which needs the administrator's consent and a moment to start.\"; "
                  "actions: [{ text: \"Later\", objectName: \"later\", action: () => {} }, "
                  "{ text: \"OK\", objectName: \"ok\", action: () => {} }] }");
        QVERIFY(page.window);
        QObject* alert = page.window->findChild<QObject*>(QStringLiteral("alert"));
        QMetaObject::invokeMethod(alert, "open");
        // The dialog may open over several event-loop turns, so "opened" is polled rather than
        // read once.
        QTRY_VERIFY(alert->property("opened").toBool());
        const qreal available = alert->property("availableWidth").toReal();
        QQuickItem* text = page.item("alertText");
        QQuickItem* actions = page.item("alertActions");
        QVERIFY(text && actions);
        // The text must fill availableWidth to within 0.5 px. The actions must be narrower than
        // that and end at its right edge.
        QVERIFY2(std::abs(text->width() - available) < 0.5,
                 qPrintable(QStringLiteral("text %1 of %2").arg(text->width()).arg(available)));
        QVERIFY(actions->width() < available);
        QVERIFY(std::abs(actions->x() + actions->width() - available) < 0.5);
        QVERIFY(text->property("lineCount").toInt() >= 2);
    }

    // The icon button runs its action on a click, Return, Enter and Space, and only with one and
    // not busy; Tab reaches it only then. A click gives the keyboard to the header's kind, never
    // to the compact one (a list's buttons leave the keyboard where it was).
    void iconButtonPresses_data() {
        // header: a code plus an action, so it acts and a click focuses it. compact: a Material
        // name plus an action, so it acts but a click leaves focus alone. busy: it has an action
        // yet does not act, and it shows the busy indicator. no action: it does nothing.
        QTest::addColumn<IconButtonRow>("row");
        const QByteArray action = "; pressAction: () => host.presses++";
        QTest::newRow("header") << IconButtonRow{
            .button = "code: 0xF01E" + action, .acts = true, .clickFocuses = true};
        QTest::newRow("compact") << IconButtonRow{.button = "compact: true; material: \"refresh\"" + action,
                                                  .acts = true};
        QTest::newRow("busy") << IconButtonRow{.button = "code: 0xF01E; busy: true" + action,
                                               .busyIcon = true};
        QTest::newRow("no action") << IconButtonRow{.button = "compact: true; material: \"bolt\""};
    }
    void iconButtonPresses() {
        QFETCH(IconButtonRow, row);
        const auto& [button, acts, clickFocuses, busyIcon] = row;
        // A Text button named "before" precedes the icon button, which sits at x 100. That gives
        // Tab a starting point and gives focus somewhere to stay.
        Page page("Item { id: host; objectName: \"host\"; anchors.fill: parent; property int presses: 0\n"
                  " AppButton { objectName: \"before\"; kind: MyButtonType.Text; pressAction: () => {}; "
                  "AppText { text: \"before\" } }\n"
                  " AppIconButton { objectName: \"icon\"; x: 100; " +
                  button + " }\n}");
        // The window must be active for key events and focus changes to take effect.
        QVERIFY(page.activate());
        QQuickWindow* window = page.window.get();
        QQuickItem* icon = page.item("icon");
        QVERIFY(icon);
        const int presses = acts ? 1 : 0;
        const auto pressed = [&] { return page.item("host")->property("presses").toInt(); };
        QCOMPARE(page.item("iconBusyIcon")->isVisible(), busyIcon);
        QCOMPARE(page.item("iconIcon")->isVisible(), !busyIcon);
        // The icon always has a character, even while it is hidden behind the busy indicator.
        QVERIFY(!page.item("iconIcon")->property("text").toString().isEmpty());

        // Focus is put on "before" first. After the click, the icon holds focus only if the click
        // moved it there.
        page.item("before")->forceActiveFocus(Qt::TabFocusReason);
        QTest::mouseClick(window, Qt::LeftButton, {}, icon->mapToScene(QPointF(20, 18)).toPoint());
        QCOMPARE(pressed(), presses);
        QCOMPARE(icon->hasActiveFocus(), clickFocuses);

        page.item("before")->forceActiveFocus(Qt::TabFocusReason);
        // Tab from "before" reaches the icon only when it can act.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(icon->hasActiveFocus(), acts);
        if (!acts) return;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(window, key);
        // Return, Enter and Space each run the action once, which with the earlier click makes 4.
        QCOMPARE(pressed(), 4);
    }

    void flags_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::newRow("HK") << "HK" << true;
        QTest::newRow("lower case") << "jp" << true;
        QTest::newRow("one letter") << "H" << false;
        QTest::newRow("a path") << "../" << false;
        QTest::newRow("no such flag") << "QQ" << false;
    }
    void flags() {
        QFETCH(QString, code);
        QFETCH(bool, found);
        // A non-empty URL means a flag was found. A lower-case code still finds it, while one
        // letter, a path-like string or an unknown code gives an empty URL.
        QCOMPARE(!FlagImages().url(code).isEmpty(), found);
    }
};

QTEST_MAIN(TestViewKit)
#include "test_view_kit.moc"
