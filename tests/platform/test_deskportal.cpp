// The demo's stand-in desktop appearance (kivo-deskportal) on a private session bus, as
// setup-and-run starts it and scripts/demo switches it: its answer, its switch, and the client's
// portal follower (src/platform/Appearance.cpp) going with it. Real processes.
#include "AppearanceKit.h"
#include "platform/Appearance.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kivo;
using kivo::test::PrivateBus;

namespace {

QString program() {
    return test::buildDir() + QStringLiteral("/kivo-deskportal");
}

struct Run {
    int exitCode = -1;
    QString out, err;
};

// One run of the tool's command line on `bus`, to its end.
Run tool(const QString& bus, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    p.setProcessEnvironment(env);
    p.start(program(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// The stand-in serving on `bus` until the end of the test function; ready() once the portal's name
// is its own.
struct Serving {
    QProcess process;
    Serving(const QString& bus, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), args);
    }
    QString ready() {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(60000)) return {};
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    ~Serving() {
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestDeskPortal : public QObject {
    Q_OBJECT
private slots:
    // A light palette, so that "no preference" reads as light.
    void initTestCase() {
        kivo::test::useLightPalette();
        QVERIFY(!paletteIsDark());
    }

    // Started dark, then switched through every word: the tool answers what it was set to, and the
    // client's follower reads the start and follows each switch that changes its brightness.
    void answersSwitchesAndIsFollowed() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        Serving portal(bus.address, {QStringLiteral("--scheme"), QStringLiteral("dark")});
        QCOMPARE(portal.ready(), QStringLiteral("ready, color-scheme dark"));
        QCOMPARE(tool(bus.address, {QStringLiteral("get")}).out, QStringLiteral("dark"));

        auto appearance = createPortalAppearance(bus.connect(QStringLiteral("client")));
        QSignalSpy changed(appearance.get(), &Appearance::changed);
        QVERIFY(changed.wait(60000));
        QVERIFY(appearance->dark());

        struct Step {
            const char* word;
            bool dark;
        };
        // "none": no preference, so the (light) palette decides; "light" after it changes nothing
        // the follower shows, and sends no change.
        for (const Step step : {Step{"light", false}, Step{"dark", true}, Step{"none", false},
                                Step{"light", false}, Step{"dark", true}}) {
            const QString word = QString::fromLatin1(step.word);
            const int before = changed.count();
            const Run set = tool(bus.address, {QStringLiteral("set"), word});
            QCOMPARE(set.exitCode, 0);
            QCOMPARE(tool(bus.address, {QStringLiteral("get")}).out, word);
            if (appearance->dark() != step.dark) QVERIFY2(changed.wait(60000), step.word);
            QCOMPARE(appearance->dark(), step.dark);
            QVERIFY(changed.count() <= before + 1);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // The portal answers only the setting it has; another one is refused, as a portal does, and the
    // follower then keeps to the palette.
    void refusesOtherSettings() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        Serving portal(bus.address, {QStringLiteral("--scheme"), QStringLiteral("dark")});
        QVERIFY(!portal.ready().isEmpty());
        QDBusConnection client = bus.connect(QStringLiteral("asker"));
        QDBusMessage read = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color");
        const QDBusMessage reply = client.call(read, QDBus::Block, 60000);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.portal.Error.NotFound"));
        QDBusConnection::disconnectFromBus(QStringLiteral("asker"));
    }

    // What the demo's commands can meet: a word the tool does not know, a second portal on the
    // same bus, and a bus without one.
    void commandLineFailures_data() {
        QTest::addColumn<bool>("withPortal");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown word") << true << QStringList{"set", "grey"} << 2 << "usage";
        QTest::newRow("unknown start") << true << QStringList{"--scheme", "blue"} << 2 << "usage";
        QTest::newRow("second portal") << true << QStringList{"--scheme", "light"} << 1 << "taken";
        QTest::newRow("set without a portal") << false << QStringList{"set", "dark"} << 1 << "kivo-deskportal:";
        QTest::newRow("get without a portal") << false << QStringList{"get"} << 1 << "kivo-deskportal:";
    }
    void commandLineFailures() {
        QFETCH(bool, withPortal);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("dbus-daemon is not available");
        std::unique_ptr<Serving> portal;
        if (withPortal) {
            portal = std::make_unique<Serving>(bus.address, QStringList{QStringLiteral("--scheme"), QStringLiteral("dark")});
            QVERIFY(!portal->ready().isEmpty());
        }
        const Run run = tool(bus.address, args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        // The one serving is untouched.
        if (withPortal) QCOMPARE(tool(bus.address, {QStringLiteral("get")}).out, QStringLiteral("dark"));
    }
};

QTEST_MAIN(TestDeskPortal)
#include "test_deskportal.moc"
