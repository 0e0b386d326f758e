// A shell test links the shell's QML modules and no higher one: a page layer's module, or the app's,
// does not load here, and the kit does not hand out the rest of the shell's types.
#include "shell/QmlEngine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace kivo;

// A data-driven test in which each row compiles a one-item QML document against an engine prepared
// by prepareQmlEngine, then checks whether it loads and, if it does not, what the error says.
class QmlModulesTest : public QObject {
    Q_OBJECT
private slots:
    // Each row holds a QML snippet, whether it must compile, and a fragment of the expected error.
    // The "kit" row, for example, yields "import QtQuick\nimport KivoVPN.Shell.Kit\nVSpace {}\n".
    void onlyTheShellsModulesLoad_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("error");
        // The imports string may span several lines joined by "\n", as in the row that imports the
        // theme and then the kit.
        const auto item = [](const char* imports, const char* type) {
            return QByteArray("import QtQuick\n") + imports + "\n" + type + " {}\n";
        };
        QTest::newRow("kit") << item("import KivoVPN.Shell.Kit", "VSpace") << true << QString();
        QTest::newRow("kit over the theme")
            << item("import KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit", "AppText") << true << QString();
        QTest::newRow("shell") << item("import KivoVPN.Shell", "MessageHost") << true << QString();
        // The failing rows expect two kinds of error. A type missing from an installed module
        // reports "X is not a type", while a module that cannot be found reports "module ... is
        // not installed".
        QTest::newRow("the kit has no shell views") << item("import KivoVPN.Shell.Kit", "MessageHost")
                                                    << false << QStringLiteral("MessageHost is not a type");
        QTest::newRow("the theme has no views") << item("import KivoVPN.Shell.Theme", "AppText") << false
                                                << QStringLiteral("AppText is not a type");
        QTest::newRow("screens") << item("import KivoVPN.Screens", "Item") << false
                                 << QStringLiteral("module \"KivoVPN.Screens\" is not installed");
        QTest::newRow("account") << item("import KivoVPN.Account", "Item") << false
                                 << QStringLiteral("module \"KivoVPN.Account\" is not installed");
        QTest::newRow("store") << item("import KivoVPN.Store", "Item") << false
                               << QStringLiteral("module \"KivoVPN.Store\" is not installed");
        QTest::newRow("the app's root") << item("import KivoVPN", "Item") << false
                                        << QStringLiteral("module \"KivoVPN\" is not installed");
    }
    void onlyTheShellsModulesLoad() {
        QFETCH(QByteArray, qml);
        QFETCH(bool, loads);
        QFETCH(QString, error);
        // Each row builds and prepares its own engine, so no two rows share engine state.
        QQmlEngine engine;
        prepareQmlEngine(engine);
        QQmlComponent component(&engine);
        // isReady is read right after setData, so compilation must finish here without waiting on
        // the event loop.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Probe.qml")));
        QCOMPARE(component.isReady(), loads);
        // The check uses contains and not equality, because the error string also carries the
        // probe's URL and position.
        if (!loads) QVERIFY2(component.errorString().contains(error), qPrintable(component.errorString()));
    }
};

// QTEST_MAIN supplies main(), which creates the application object the engine needs and runs every
// private slot on each of its data rows.
QTEST_MAIN(QmlModulesTest)
#include "test_qml_modules.moc"
