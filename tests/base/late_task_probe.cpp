// Run by test_run_task: the first function's task outlives its wait; the second tells whether
// any of that task still ran once the first function had ended.

#include "support/TestEnv.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace kivo::test;

namespace {
bool g_firstEnded = false;
int g_lateSteps = 0;
} // namespace

class LateTaskProbe : public QObject {
    Q_OBJECT
private slots:
    void timesOut() {
        int steps = 0;
        runTask(
            [&]() -> QCoro::Task<> {
                QTimer t;
                t.setSingleShot(true);
                t.start(300);
                co_await t;
                ++steps;
                if (g_firstEnded) ++g_lateSteps;
            },
            std::chrono::milliseconds(20));
        g_firstEnded = true;
        std::printf("steps before the end: %d\n", steps);
    }
    void nothingRunsOn() {
        QTest::qWait(600);
        std::printf("late steps: %d\n", g_lateSteps);
        QCOMPARE(g_lateSteps, 0);
    }
};

QTEST_GUILESS_MAIN(LateTaskProbe)
#include "late_task_probe.moc"
