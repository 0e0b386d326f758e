/*
 * Exercises shared mechanisms of the data layer: the controller registry with eager, lazy and
 * asynchronous registration, the clock with its time scale, offset and timers, the limit runTask
 * puts on a task, spawn's logging of an escaping error, and the text and URL redaction helpers.
 * Controller start and close hooks append to a global event list, so tests can check what the
 * registry ran and in what order. Qt Test calls init before every test function, and it empties
 * both the registry and that list.
 */
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/Controller.h"
#include "data/ControllerRegistry.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace kivo;
using kivo::test::runTask;

namespace {
// PageController's hooks append here, giving a record of when the registry starts and closes each
// controller.
QStringList g_events;

// Each hook entry carries the controller's own n, so a test can tell apart two instances made one
// after the other.
class PageController : public Controller {
    Q_OBJECT
public:
    explicit PageController(int n) : n(n) {}
    void onStart() override { g_events << QString("start %1").arg(n); }
    void onClose() override { g_events << QString("close %1").arg(n); }
    int n;
};

// Serves only as the type the asynchronous registration is keyed on and produces.
class ServiceObject : public QObject {
    Q_OBJECT
};
} // namespace

class MechanismsTest : public QObject {
    Q_OBJECT
private slots:
    // Clearing both here means no controller or event from one test is seen by the next.
    void init() {
        registry().clear();
        g_events.clear();
    }

    void putFindRemove() {
        // put runs onStart before it returns, which is why "start 1" is already listed on the next
        // line.
        auto* page = registry().put(new PageController(1));
        QCOMPARE(g_events, QStringList{"start 1"});
        QCOMPARE(registry().find<PageController>(), page);
        QPointer<PageController> watch(page);
        // remove returns true only when something was registered, so the second remove below
        // returns false.
        QVERIFY(registry().remove<PageController>());
        QCOMPARE(g_events, (QStringList{"start 1", "close 1"}));
        QVERIFY(!registry().find<PageController>());
        QVERIFY(!registry().remove<PageController>());
        // The controller is deleted only after remove returns, so QTRY_VERIFY spins the event loop
        // until the QPointer clears.
        QTRY_VERIFY(!watch); // deleted after the close hook
    }

    void lazyIsCreatedOnFirstLookupAndAgainAfterRemoval() {
        int made = 0;
        // The factory increments made before it builds, so the first instance gets n 1 and the one
        // built after removal gets n 2.
        registry().lazyPut<PageController>([&] { return new PageController(++made); });
        QCOMPARE(made, 0);
        // A lazy entry counts as registered before anything is built.
        QVERIFY(registry().isRegistered<PageController>());
        auto* first = registry().find<PageController>();
        QCOMPARE(registry().find<PageController>(), first);
        QCOMPARE(made, 1);
        // Removing the built instance runs its close hook but keeps the factory, so the next find
        // builds a new instance.
        registry().remove<PageController>();
        auto* second = registry().find<PageController>();
        QVERIFY(second);
        QCOMPARE(second->n, 2);
        QCOMPARE(g_events, (QStringList{"start 1", "close 1", "start 2"}));
    }

    void asyncPutCompletesWithItsFactory() {
        runTask([&]() -> QCoro::Task<> {
            auto factory = []() -> QCoro::Task<ServiceObject*> {
                co_await Clock::sleepFor(std::chrono::milliseconds(20));
                co_return new ServiceObject;
            };
            // putAsync returns an awaitable that yields the factory's object once it has been
            // registered.
            auto pending = registry().putAsync<ServiceObject>(factory);
            CO_VERIFY(!registry().find<ServiceObject>()); // not before its factory finished
            ServiceObject* made = co_await std::move(pending);
            CO_COMPARE(registry().find<ServiceObject>(), made);
        });
    }

    void clockScalesWaitsButKeepsNumbers() {
        // With a scale of 0.001 a 3 s sleep waits about 3 ms and a 1 s periodic timer ticks about
        // every millisecond, while scaled still reports the unscaled 3 seconds.
        Clock::setTimeScale(0.001);
        QElapsedTimer timer;
        timer.start();
        runTask([]() -> QCoro::Task<> { co_await Clock::sleepFor(std::chrono::seconds(3)); });
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(Clock::scaled(std::chrono::seconds(3)), 3);
        int ticks = 0;
        QObject context;
        Clock::periodic(std::chrono::seconds(1), &context, [&] { ++ticks; });
        QTRY_VERIFY(ticks >= 3);
        Clock::setTimeScale(1.0);
        // The offset moves nowMs one hour ahead, and the 5 ms slack covers the time between the
        // two clock reads.
        Clock::setNowOffsetMs(3600 * 1000);
        QVERIFY(Clock::nowMs() - QDateTime::currentMSecsSinceEpoch() >= 3600 * 1000 - 5);
        Clock::setNowOffsetMs(0);
    }

    // Coarse timers may fire 5 % early or late; every timer the seam makes keeps its time.
    void clockTimersArePrecise() {
        QObject context;
        QCOMPARE(Clock::singleShot(std::chrono::seconds(6), &context, [] {})->timerType(), Qt::PreciseTimer);
        QCOMPARE(Clock::periodic(std::chrono::seconds(60), &context, [] {})->timerType(), Qt::PreciseTimer);
    }

    // A task that outlives runTask's wait fails its test there and then, and none of it runs on into
    // the next test (where it once wrote through the ended test's stack).
    void aTimedOutTaskEndsWithItsTest() {
        // The probe runs in a process of its own, so its late task cannot touch this test. Its
        // path comes from KIVO_LATE_TASK_PROBE.
        QProcess probe;
        probe.start(qEnvironmentVariable("KIVO_LATE_TASK_PROBE"), {});
        // A 60 s limit keeps a hung probe from stalling the suite, and the probe is killed before
        // the test fails.
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            QFAIL("the probe hung");
        }
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2(out.contains(QLatin1String("steps before the end: 1")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("late steps: 0")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("FAIL!  : LateTaskProbe::timesOut()")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("PASS   : LateTaskProbe::nothingRunsOn()")), qPrintable(out));
        // A Qt Test run exits with its number of failed test functions, so 1 means only the
        // timing-out function failed.
        QCOMPARE(probe.exitCode(), 1);
    }

    void spawnLogsAnEscapingErrorWithoutSecrets() {
        // The expected critical line holds the task name and the error with the token value masked
        // as three asterisks, so the raw value must not be logged.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("后台任务失败: refresh .*token=\\*\\*\\*"));
        bool finished = false;
        // The lambda is called at once with finished, so the task writes through a reference to
        // this test's local, and QTRY_VERIFY waits for that.
        spawn([](bool& done) -> QCoro::Task<> {
            co_await Clock::sleepFor(std::chrono::milliseconds(1));
            done = true;
            throw std::runtime_error("GET /api/v1/user/info?token=SECRET failed");
        }(finished), QString("refresh"));
        QTRY_VERIFY(finished);
        // The short wait gives spawn time to log the exception after the task throws, before the
        // ignored message is checked at the end of the test.
        QTest::qWait(10);
    }

    void redaction_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("mustNotContain");
        // The first two rows share one input and check that each of its two secret values is
        // removed.
        QTest::newRow("query") << QString("https://x/kivo?token=abc&auth_data=def&a=1") << QString("abc");
        QTest::newRow("auth") << QString("https://x/kivo?token=abc&auth_data=def&a=1") << QString("def");
        QTest::newRow("json") << QString(R"({"password": "hunter2", "email": "a@b.c"})") << QString("hunter2");
        QTest::newRow("key") << QString(R"({"api_key_secret":"S3"})") << QString("S3");
        // The subscription URL downloads the whole profile, wherever its token sits.
        QTest::newRow("subscription record")
            << QString("{\"subscribe_url\":\"https://s.test/sub/T0K3N\",\"plan_id\":1}") << QString("T0K3N");
        QTest::newRow("subscription request")
            << QString("{\"subscribeUrl\": \"https://s.test/sub/T0K3N&flag=kivovpnmeta\"}") << QString("T0K3N");
    }
    void redaction() {
        QFETCH(QString, input);
        QFETCH(QString, mustNotContain);
        QVERIFY(!redactText(input).contains(mustNotContain));
        // The URL check applies only to inputs that are URLs; for the JSON rows the right side of
        // the "or" makes it pass.
        QVERIFY(!redactUrl(QUrl(input)).contains(mustNotContain) || !input.startsWith("http"));
    }
};

QTEST_GUILESS_MAIN(MechanismsTest)
#include "test_mechanisms.moc"
