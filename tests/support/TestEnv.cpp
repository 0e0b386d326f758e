#include "support/TestEnv.h"

#include "base/Clock.h"
#include "data/PreferenceStore.h"
#include "platform/DataProtection.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace kivo::test {

TestDataDir::TestDataDir() {
    qputenv("KIVOVPN_DATA_DIR", dir_.path().toUtf8());
    DataProtection::install(makeFileKeyDataProtection(dir_.filePath(QStringLiteral("kivovpn.key"))));
    resetPreferenceStoreForTests(dir_.filePath(QStringLiteral("preferences.json")));
}

TestDataDir::~TestDataDir() {
    resetPreferenceStoreForTests();
    DataProtection::install(nullptr);
}

void runTask(std::function<QCoro::Task<>()> body, std::chrono::milliseconds timeout) {
    bool done = false;
    std::exception_ptr error;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await body();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto task = wrapper();
    if (!done) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) QFAIL("task did not finish in time");
    if (error) std::rethrow_exception(error);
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
