// The theme, the typography tables and the text style (the root following the platform's appearance
// is tests/app/test_root_view.cpp: the root view is the app's).
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "platform/Appearance.h"
#include "shell/AppNotifier.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <memory>

using namespace kivo;
using kivo::test::runTask;

namespace {
// Prepends the four module imports, so each case writes only the element. Returns null when
// creation fails or the root is not a QQuickItem, after logging the component's errors. The caller
// owns the item; every caller declares its engine first, so the item is destroyed before that
// engine.
std::unique_ptr<QQuickItem> makeItem(QQmlEngine& engine, const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\n" + qml, QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    if (!item) qWarning().noquote() << component.errorString();
    return item;
}
} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { test::stopServices(); }
    // Typography is set up only after the services start, because it configures the services' own
    // typography object, which every later case reads.
    void initTestCase() {
        test::startServices();
        setupTypography(test::services().typography);
    }
    // Called after every test function, so a case that switches to Dark, such as appTextInQml,
    // still leaves the next case comparing against the light scheme.
    void cleanup() { test::services().theme.applyThemeType(ThemeType::Light); }

    // Pins the base colours exactly. It then checks relations between the two seeded schemes that
    // hold whatever the exact seed values are.
    void colorPairsAndBaseThemes() {
        QCOMPARE(colorPairOf(ThemeType::Light).background, QColor(0xFFF6F6F6));
        QCOMPARE(colorPairOf(ThemeType::Dark).background, QColor(0xFF222327));
        QCOMPARE(colorPairOf(ThemeType::Dark).accent, QColor(0xFFC5558E));
        QCOMPARE(lightBaseTheme().cardColor, QColor(0xFFF0F0F0));
        QCOMPARE(darkBaseTheme().cardColor, QColor(0xFF222327));
        QCOMPARE(lightBaseTheme().colorScheme.background, QColor(Qt::white));
        QCOMPARE(lightBaseTheme().colorScheme.error, QColor(0xFFF0323C));
        QCOMPARE(darkBaseTheme().colorScheme.error, QColor(0xFFFF9800));
        QCOMPARE(darkBaseTheme().highlightColor, QColor(255, 255, 255, 28));
        QCOMPARE(appThemeOf(ThemeType::Dark).colorScheme.onBackground, QColor(0xFFDAD9CA));
        // The seeded schemes read as their brightness: dark text on light, light text on dark.
        QVERIFY(lightBaseTheme().colorScheme.onBackground.lightness() < 60);
        // QColor lightness runs from 0 to 255, so 60 and 200 mark the dark and light ends of that
        // range.
        QVERIFY(darkBaseTheme().colorScheme.onBackground.lightness() > 200);
        QVERIFY(lightBaseTheme().colorScheme.primary.lightness() <
                darkBaseTheme().colorScheme.primary.lightness());
        QCOMPARE(themeTypeText(ThemeType::Dark), QStringLiteral("ThemeType.dark"));
    }

    // Only the exact lowercase word maps to Dark. A differently cased word and a null string both
    // fall back to Light.
    void themeModeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("dark") << "dark" << int(ThemeType::Dark);
        QTest::newRow("light") << "light" << int(ThemeType::Light);
        QTest::newRow("other") << "Dark" << int(ThemeType::Light);
        QTest::newRow("none") << QString() << int(ThemeType::Light);
    }
    void themeModeText() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(themeTypeFromText(text)), type);
    }

    // Stores "dark" through the preference store, then checks that loading applies it to the theme
    // and bumps the notifier's revision exactly once. It also checks that setting Light writes the
    // word back and bumps the revision once more.
    void loadAndSetThemeMode() {
        test::TestDataDir dir;
        runTask([]() -> QCoro::Task<> {
            co_await getPreferenceStore();
            co_await setStringPreference(QString::fromLatin1(pref::theme_mode), QStringLiteral("dark"));
        });
        const int before = test::services().notifier.revision();
        test::services().notifier.loadThemeMode();
        QCOMPARE(test::services().theme.themeType(), ThemeType::Dark);
        QCOMPARE(test::services().theme.baseTheme().cardColor, QColor(0xFF222327));
        QCOMPARE(test::services().notifier.revision(), before + 1);
        test::services().notifier.setThemeType(ThemeType::Light);
        // The write lands after the call returns, so the value is polled while the event loop runs
        // instead of being read once.
        QTRY_COMPARE(prefString(QString::fromLatin1(pref::theme_mode)).value_or(QString()),
                     QStringLiteral("light"));
        QCOMPARE(test::services().notifier.revision(), before + 2);
    }

    // Reads the typography tables directly: a size and a declared weight for each text kind, an
    // optional letter spacing that BodyMedium leaves empty, and the font families that setup
    // loaded.
    void typographyTables() {
        auto& t = test::services().typography;
        QCOMPARE(t.family(), QStringLiteral("IBM Plex Sans"));
        QCOMPARE(t.sizeOf(MyTextType::DisplayLarge).value(), 57.0);
        QCOMPARE(t.sizeOf(MyTextType::LabelSmall).value(), 11.0);
        QCOMPARE(t.declaredWeightOf(MyTextType::TitleMedium).value(), 500);
        QVERIFY(!t.letterSpacingOf(MyTextType::BodyMedium));
        QCOMPARE(myTextTypeText(MyTextType::BodySmall), QStringLiteral("MyTextType.bodySmall"));
        QVERIFY(t.loadedFamilies().contains(QStringLiteral("IBM Plex Sans")));
        QVERIFY(t.loadedFamilies().contains(QStringLiteral("Abel")));
        QVERIFY(t.loadedFamilies().contains(QStringLiteral("ABeeZee")));
    }

    // Maps each declared weight to the weight actually drawn. Most step down by 100 (500 draws
    // 400, 900 draws 800), while 100 and 300 stay as they are. 450 is not a key, so drawnWeight
    // gives no value and value_or turns that into the row's 0.
    void drawnWeights_data() {
        QTest::addColumn<int>("declared");
        QTest::addColumn<int>("drawn");
        for (auto [d, w] :
             {std::pair{100, 100}, {300, 300}, {400, 300}, {500, 400}, {600, 500}, {700, 600}, {900, 800}})
            QTest::addRow("%d", d) << d << w;
        QTest::newRow("not in the table") << 450 << 0;
    }
    void drawnWeights() {
        QFETCH(int, declared);
        QFETCH(int, drawn);
        QCOMPARE(test::services().typography.drawnWeight(declared).value_or(0), drawn);
    }

    // An empty request yields the defaults. Its weight stays 400, while the explicit weight of 400
    // below goes through the drawn-weight table and comes out 300. The colour is the light
    // scheme's because cleanup resets the theme after each case.
    void textStyle() {
        auto& t = test::services().typography;
        const TextStyle plain = t.buildTextStyle({});
        QCOMPARE(plain.family, QStringLiteral("IBM Plex Sans"));
        QCOMPARE(plain.pixelSize, 14.0);
        QCOMPARE(plain.weight, 400);
        QCOMPARE(plain.letterSpacing, 0.15);
        QCOMPARE(plain.wordSpacing, 0.0);
        QCOMPARE(plain.color, lightBaseTheme().colorScheme.onBackground);
        QCOMPARE(plain.lineHeight, 0.0);

        // With an explicit red colour, dimmed plus faded gives alpha 160 and faded alone gives
        // 200, so the two flags together fade further than faded alone.
        TextStyleRequest both;
        both.dimmed = both.faded = true;
        both.color = QColor(Qt::red);
        QCOMPARE(t.buildTextStyle(both).color.alpha(), 160);
        both.dimmed = false;
        QCOMPARE(t.buildTextStyle(both).color.alpha(), 200);

        TextStyleRequest sized;
        sized.size = 12;
        sized.height = 1.2;
        sized.weight = 400;
        // The line height is size times factor in pixels: 12 × 1.2 = 14.4. A value of 0, as in
        // plain above, means no height was requested.
        QCOMPARE(t.buildTextStyle(sized).lineHeight, 12 * 1.2);
        QCOMPARE(t.buildTextStyle(sized).weight, 300);

        const TextStyle body = t.bodyTextStyle(true);
        QCOMPARE(body.letterSpacing, 0.0); // only the table's spacing, which has none
        QCOMPARE(body.color.alpha(), 160);
        QCOMPARE(body.weight, 400);
    }

    // AppText as a page uses it: the font really drawn, the kinds' fixed weights, the fixed line
    // height, and the colour following the theme.
    void appTextInQml() {
        // QFontInfo reports the family the font actually resolved to, so this fails when that
        // family was not loaded, even though the QFont asked for it.
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        auto plain = makeItem(engine, "AppText { text: \"x\" }");
        QVERIFY(plain);
        const QFont font = plain->property("font").value<QFont>();
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("IBM Plex Sans"));
        QCOMPARE(font.pixelSize(), 14);
        QCOMPARE(font.weight(), 400);
        QCOMPARE(plain->property("style").toMap().value("letterSpacing").toDouble(), 0.15);
        QVERIFY(std::abs(font.letterSpacing() - 0.15) <= 1.0 / 64); // the font keeps 1/64 px steps
        QCOMPARE(plain->property("color").value<QColor>().rgba(),
                 lightBaseTheme().colorScheme.onBackground.rgba());
        QCOMPARE(plain->property("textFormat").toInt(), int(Qt::PlainText));

        // TitleSmall draws at 600 and an explicit 400 draws at 300, the same numbers that
        // buildTextStyle and the drawn-weight table give.
        auto title = makeItem(engine, "AppText { text: \"x\"; kind: MyTextType.TitleSmall }");
        QCOMPARE(title->property("font").value<QFont>().weight(), 600);
        auto light = makeItem(engine, "AppText { text: \"x\"; weight: 400 }");
        QCOMPARE(light->property("font").value<QFont>().weight(), 300);
        auto dim = makeItem(engine, "AppText { text: \"x\"; dimmed: true; faded: true; textColor: \"red\" }");
        QCOMPARE(dim->property("color").value<QColor>().alpha(), 160);

        // The escaped newline reaches QML as a line break. Two lines at 12 px with factor 1.2 give
        // 2 × 12 × 1.2 = 28.8 px of implicit height.
        auto twoLines =
            makeItem(engine, "AppText { text: \"first\\nsecond\"; size: 12; lineHeightFactor: 1.2 }");
        QCOMPARE(twoLines->property("lineCount").toInt(), 2);
        QVERIFY2(std::abs(twoLines->implicitHeight() - 28.8) < 0.01,
                 qPrintable(QString::number(twoLines->implicitHeight())));

        // The item already built follows the theme change through its bindings, without being
        // created again.
        test::services().theme.applyThemeType(ThemeType::Dark);
        QCOMPARE(plain->property("color").value<QColor>().rgba(),
                 darkBaseTheme().colorScheme.onBackground.rgba());
    }

    // A line height is exact for every size the kit and the pages draw: n lines are n × size ×
    // factor, whatever the font's own glyph box below the last line, in each weight's face.
    void appTextLineHeight_data() {
        // Produces 17 sizes × 3 factors × 2 weights × 2 line counts = 204 rows, each a separate
        // run of the case below.
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("lines");
        // The typography table's sizes and the sizes the pages give AppText.
        const int sizes[] = {10, 11, 12, 14, 15, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 45, 57};
        for (int size : sizes)
            for (double factor : {1.2, 1.3, 1.4})
                for (int weight : {400, 700})
                    for (int lines : {1, 3})
                        QTest::addRow("%d px x%.1f w%d %d lines", size, factor, weight, lines)
                            << size << factor << weight << lines;
    }
    // Builds an AppText from the row and requires the implicit height to equal lines × size ×
    // factor within 0.01 px. For example, 3 lines at 57 px with factor 1.4 must measure 3 × 57 ×
    // 1.4 = 239.4.
    void appTextLineHeight() {
        QFETCH(int, size);
        QFETCH(double, factor);
        QFETCH(int, weight);
        QFETCH(int, lines);
        QQmlEngine engine;
        test::prepareTestEngine(engine);
        // The lines are joined with a backslash followed by n, which becomes a line break only
        // inside the QML string literal. Each line holds both Latin and Chinese characters.
        const QString text = QStringList(lines, QStringLiteral("Kivo 快")).join(QStringLiteral("\\n"));
        auto item = makeItem(engine, QStringLiteral("AppText { text: \"%1\"; size: %2; weight: %3; "
                                                    "lineHeightFactor: %4 }")
                                         .arg(text)
                                         .arg(size)
                                         .arg(weight)
                                         .arg(factor)
                                         .toUtf8());
        QVERIFY(item);
        QCOMPARE(item->property("lineCount").toInt(), lines);
        const double expected = lines * size * factor;
        QVERIFY2(std::abs(item->implicitHeight() - expected) < 0.01,
                 qPrintable(QStringLiteral("%1, not %2").arg(item->implicitHeight()).arg(expected)));
    }
};

// QTEST_MAIN builds a GUI application, which the QML items and the font lookups need.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
