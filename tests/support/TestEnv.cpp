#include "support/TestEnv.h"

#include "base/Clock.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace kivo::test {

TestFolder::TestFolder() {
    qputenv("KIVOVPN_DATA_DIR", dir_.path().toUtf8());
}

void runTask(std::function<QCoro::Task<>()> body, std::chrono::milliseconds timeout) {
    // The state lives on the heap and the task is never left running: a body that outlived a
    // timed-out wait used to resume in the next test and write through this frame's dead locals
    // (and the body's own captures), tearing down whatever the next test had built there.
    struct State {
        bool done = false;
        std::exception_ptr error;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](std::shared_ptr<State> s, std::function<QCoro::Task<>()> f) -> QCoro::Task<> {
        try {
            co_await f();
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop) s->loop->quit();
    };
    auto task = wrapper(state, std::move(body));
    const auto waitFor = [&](std::chrono::milliseconds limit) {
        if (state->done) return;
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    };
    waitFor(hangGuard(timeout));
    if (!state->done) {
        // Let the body end before this test does; one that never ends would run into the next.
        waitFor(kLateTaskLimit);
        if (!state->done) qFatal("runTask: a timed-out task is still running");
        QFAIL("task did not finish in time");
    }
    if (state->error) std::rethrow_exception(state->error);
}

bool tookAtLeast(const QElapsedTimer& timer, std::chrono::milliseconds duration) {
    return double(timer.elapsed()) >= 0.94 * Clock::scaled(duration);
}

QString sourceDir() { return qEnvironmentVariable("KIVO_SOURCE_DIR"); }
QString buildDir() { return qEnvironmentVariable("KIVO_BUILD_DIR"); }

void useHarnessDisplay(QProcessEnvironment& env) {
    if (qEnvironmentVariableIsSet("KIVO_QUIT_WITH_TRAY_HOST")) {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KIVO_EXPECT_TRAY_HOST", "1");
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace kivo::test
