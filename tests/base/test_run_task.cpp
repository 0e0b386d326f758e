// The test kit's own runTask, through a probe that runs it in a process of its own.

#include "support/TestEnv.h"

#include <QProcess>
#include <QTest>

class RunTaskTest : public QObject {
    Q_OBJECT
private slots:
    // A task that outlives runTask's wait fails its test there and then, and none of it runs on into
    // the next test (where it once wrote through the ended test's stack).
    void aTimedOutTaskEndsWithItsTest() {
        QProcess probe;
        probe.start(qEnvironmentVariable("KIVO_LATE_TASK_PROBE"), {});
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
        QCOMPARE(probe.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(RunTaskTest)
#include "test_run_task.moc"
