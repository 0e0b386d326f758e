// The demo entry as a real process under the offscreen platform, against the dev backend on
// loopback (its demo data and time server) and the stand-in core: each page it opens by name is the
// one that stands on screen, alone, and its picture is saved.
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace kivo::test;
using Json = nlohmann::ordered_json;

namespace {

// What the demo has printed so far, read line by line as it comes.
struct DemoOutput {
    QProcess& process;
    QByteArray pending;
    QStringList lines;

    // Waits until a line of the demo's (after the first `from`) satisfies `match`; its index, or -1.
    qsizetype waitFor(const std::function<bool(const QString&)>& match, qsizetype from, int limitMs) {
        // The limit passes through hangGuard before it becomes the deadline, so the wait's end is
        // whatever hangGuard makes of limitMs.
        QDeadlineTimer deadline(hangGuard(std::chrono::milliseconds(limitMs)));
        for (;;) {
            // Lines read during an earlier wait are checked before anything new is read, so a
            // match that arrived early still counts.
            for (qsizetype i = from; i < lines.size(); ++i)
                if (match(lines[i])) return i;
            // Every line up to here has been checked; the next pass looks only at lines added
            // after this.
            from = lines.size();
            // A finished demo or an expired deadline ends the wait with -1, but only after every
            // line read so far has been tested.
            if (process.state() == QProcess::NotRunning || deadline.hasExpired()) return -1;
            // The result is ignored: a 200 ms timeout just loops, so the state and deadline are
            // rechecked at least that often.
            process.waitForReadyRead(200);
            pending += process.readAllStandardOutput();
            qsizetype end;
            // Only complete lines are taken: pending "a\nb" yields the line "a" and keeps "b"
            // until its newline comes.
            while ((end = pending.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
        }
    }
};

// The text after the first "shown: ", trimmed, or empty if there is none; for a line ending
// "shown: homePage " it is "homePage". The 7 is the length of "shown: ".
QString shownIn(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1String("shown: "));
    return at < 0 ? QString() : line.mid(at + 7).trimmed();
}

} // namespace

class DemoEntryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevBackend> backend_;
    // Holds the rewritten settings file for the whole test case.
    QTemporaryDir dir_;
    QString settings_;

    // Each demo inherits the test's environment, draws offscreen and gets the rewritten settings,
    // with its data, registry and command log in its own directory. An inherited KIVO_DEMO_OPEN is
    // removed, so it does not reach the demo.
    QProcessEnvironment environment(const QString& data) const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KIVOVPN_SETTINGS", settings_);
        env.insert("KIVOVPN_DATA_DIR", data);
        env.insert("KIVO_FAKEWIN_REGISTRY", data + "/registry.json");
        env.insert("KIVO_FAKEWIN_LOG", data + "/commands.log");
        env.remove("KIVO_DEMO_OPEN");
        return env;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString devSettings = buildDir() + "/kivovpn-settings.json";
        backend_ = std::make_unique<DevBackend>(devSettings, sourceDir() + "/devbackend/demo-data.json", 0,
                                                DevBackend::TimeServer::On);
        QVERIFY(backend_->isRunning());
        // The build's settings, on this backend and its time server.
        QFile in(devSettings);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The build's settings file is only read; the copy with the loopback URL and NTP address
        // goes into dir_.
        Json settings = Json::parse(in.readAll().toStdString());
        settings["apiBaseUrl"] = backend_->url("/default/kivoapi").toStdString();
        settings["ntpServers"] =
            Json::array({QString("127.0.0.1:%1").arg(backend_->ntpPort()).toStdString()});
        settings_ = dir_.filePath("kivovpn-settings.json");
        QFile out(settings_);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(settings.dump()));
    }

    // Each row pairs the route given to --open with the object name expected on screen.
    void opensTheNamedPage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("shown");
        QTest::newRow("splash") << QString("/") << QString("splashPage");
        QTest::newRow("sign-in") << QString("/login") << QString("loginPage");
        QTest::newRow("registration") << QString("/register") << QString("registerPage");
        QTest::newRow("password reset") << QString("/forgotpassword") << QString("forgotPage");
        QTest::newRow("home tab") << QString("/home") << QString("homePage");
        QTest::newRow("nodes tab") << QString("/nodes") << QString("nodesPage");
        QTest::newRow("plans tab") << QString("/plans") << QString("plansPage");
        QTest::newRow("profile tab") << QString("/profile") << QString("profilePage");
        QTest::newRow("notices") << QString("/notification") << QString("noticesPage");
    }

    void opensTheNamedPage() {
        QFETCH(QString, page);
        QFETCH(QString, shown);
        // A fresh data directory per row, so no registry or command log carries over from an
        // earlier run.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString picture = data.filePath("page.png");
        QProcess demo;
        demo.setProcessEnvironment(environment(data.path()));
        // Standard error stays apart from the parsed lines and is shown only when the opening line
        // never comes.
        demo.setProcessChannelMode(QProcess::SeparateChannels);
        demo.start(qEnvironmentVariable("KIVO_DEMO_ENTRY"), {"--open", page, "--picture", picture});
        QVERIFY2(demo.waitForStarted(), qPrintable(demo.errorString()));
        DemoOutput out{demo, {}, {}};

        const qsizetype opened = out.waitFor(
            [&](const QString& l) { return l.startsWith("demo: opened " + page + ";"); }, 0, 120'000);
        QVERIFY2(opened >= 0,
                 qPrintable(out.lines.join('\n') + '\n' + demo.readAllStandardError().right(4000)));
        // From the opening on, the pages on screen come to be the named one alone.
        qsizetype alone = shownIn(out.lines[opened]) == shown ? opened : -1;
        // The exact match means the named page is the only one listed; a line naming others beside
        // it does not count.
        if (alone < 0)
            alone = out.waitFor([&](const QString& l) { return l == "demo: shown: " + shown; }, opened + 1,
                                60'000);
        QVERIFY2(alone >= 0, qPrintable(out.lines.join('\n')));
        QVERIFY2(
            out.waitFor([&](const QString& l) { return l == "demo: saved " + picture; }, alone, 30'000) >= 0,
            qPrintable(out.lines.join('\n')));
        QImage image(picture);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 0 && image.height() > 0);

        // Ended as the tray's quit ends the client.
        demo.terminate();
        // If the demo outlives the limit it is killed, which gives a crash exit and fails the
        // check below.
        if (!demo.waitForFinished(int(hangGuard(std::chrono::milliseconds(60'000)).count()))) demo.kill();
        demo.waitForFinished();
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.exitCode(), 0);
    }

    void unknownPageIsRefused() {
        QTemporaryDir data;
        QProcess demo;
        demo.setProcessEnvironment(environment(data.path()));
        demo.start(qEnvironmentVariable("KIVO_DEMO_ENTRY"), {"--open", "/nowhere"});
        QVERIFY(demo.waitForFinished(int(hangGuard(std::chrono::milliseconds(60'000)).count())));
        // A refused page is exit code 2; the error must quote the route and mention "/plans".
        QCOMPARE(demo.exitCode(), 2);
        const QString error = QString::fromUtf8(demo.readAllStandardError());
        QVERIFY2(error.contains("no page \"/nowhere\"") && error.contains("/plans"), qPrintable(error));
    }

    // The backend is released only after every row's demo has finished with it.
    void cleanupTestCase() { backend_.reset(); }
};

QTEST_GUILESS_MAIN(DemoEntryTest)
#include "test_demo_entry.moc"
