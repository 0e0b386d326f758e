// What QML makes asynchronously (a tab page first shown by a slide) is made by the engine's own
// controller a slice at a time, with turns of the event loop between the slices, whether or not a
// window draws; nothing is left running once it is made, and an engine ended part-way is safe.
#include "shell/QmlEngine.h"
#include "shell/SteadyIncubation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace kivo;

namespace {

// A page of `count` parts, each of which takes at least a millisecond of the UI thread to
// complete, whatever the machine: a slice can hold only a few of them.
QByteArray slowPage(int count) {
    return "import QtQuick\n"
           "Item {\n"
           "  property int made: 0\n"
           "  property alias loader: loader\n"
           "  Loader {\n"
           "    id: loader\n"
           "    active: false\n"
           "    asynchronous: true\n"
           "    sourceComponent: Column {\n"
           "      Repeater {\n"
           "        model: " + QByteArray::number(count) + "\n"
           "        Item {\n"
           "          Component.onCompleted: {\n"
           "            const t = Date.now(); while (Date.now() - t < 1) {}\n"
           "            loader.parent.made += 1\n"
           "          }\n"
           "        }\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}\n";
}

SteadyIncubation* controllerOf(QQmlEngine& engine) {
    return dynamic_cast<SteadyIncubation*>(engine.incubationController());
}

} // namespace

class TestSteadyIncubation : public QObject {
    Q_OBJECT
private slots:
    // The app's engines get the controller where they are prepared.
    void preparedEnginesHaveIt() {
        QQmlEngine engine;
        QVERIFY(!engine.incubationController());
        prepareQmlEngine(engine);
        QVERIFY(controllerOf(engine));
    }

    // 60 parts of at least 1 ms each, with no window: the page is made over many slices, every
    // two slices with a turn of the loop between them, and all 60 parts are there at the end.
    void madeInSlicesWithTurnsBetween() {
        QQmlEngine engine;
        prepareQmlEngine(engine);
        SteadyIncubation* steady = controllerOf(engine);
        QVERIFY(steady);
        QQmlComponent component(&engine);
        component.setData(slowPage(60), QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QObject* loader = root->property("loader").value<QObject*>();
        QVERIFY(loader);

        // Other work on the UI thread: a zero timer, counting the turns it gets while
        // the page is made.
        int turns = 0;
        QTimer other;
        other.setInterval(0);
        connect(&other, &QTimer::timeout, this, [&] { ++turns; });
        const int slicesBefore = steady->slices();
        loader->setProperty("active", true);
        // Nothing is made in the same turn: the caller goes on at once.
        QCOMPARE(root->property("made").toInt(), 0);
        other.start();
        QTRY_COMPARE_WITH_TIMEOUT(loader->property("status").toInt(), 1 /* Loader.Ready */, 60000);
        other.stop();
        QTRY_COMPARE(root->property("made").toInt(), 60);
        const int slices = steady->slices() - slicesBefore;
        // A slice of 6 ms holds at most seven parts of 1 ms.
        QVERIFY2(slices >= 60 / 7, qPrintable(QString::number(slices)));
        QVERIFY2(turns >= slices - 1, qPrintable(QStringLiteral("%1 turns, %2 slices").arg(turns).arg(slices)));
        QCOMPARE(steady->incubatingObjectCount(), 0);

        // Nothing runs once the page is made.
        const int after = steady->slices();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(steady->slices(), after);
    }

    // The engine ends while a page is half made: the controller and the page go with it.
    void engineEndsPartWay() {
        auto engine = std::make_unique<QQmlEngine>();
        prepareQmlEngine(*engine);
        QPointer<SteadyIncubation> steady = controllerOf(*engine);
        QQmlComponent component(engine.get());
        component.setData(slowPage(200), QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY(root);
        QObject* loader = root->property("loader").value<QObject*>();
        loader->setProperty("active", true);
        QTRY_VERIFY(root->property("made").toInt() > 0);
        QVERIFY(root->property("made").toInt() < 200);
        root.reset();
        engine.reset();
        QVERIFY(!steady);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestSteadyIncubation)
#include "test_steady_incubation.moc"
