#pragma once

#include "base/Sanitizer.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

// QVERIFY and QCOMPARE `return` on failure, which a coroutine cannot; these `co_return` instead.
#define CO_VERIFY(statement)                                                                       \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))      \
            co_return;                                                                             \
    } while (false)
#define CO_VERIFY2(statement, description)                                                         \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__, __LINE__)) \
            co_return;                                                                             \
    } while (false)
#define CO_COMPARE(actual, expected)                                                               \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) co_return; \
    } while (false)

namespace kivo::test {

// A fresh temporary folder that the client takes for its app-data folder (KIVOVPN_DATA_DIR).
class TestFolder {
public:
    TestFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// A fresh app-data folder per test case: the preference store, key file and core home live there
// (in the data layer's helpers: support/TestDataDir.cpp).
class TestDataDir : public TestFolder {
public:
    TestDataDir();
    ~TestDataDir();
};

// A limit that only ends a hung wait, stretched in the ThreadSanitizer build, whose instrumented
// code runs several times slower. Not for limits that a test's outcome depends on.
constexpr std::chrono::milliseconds hangGuard(std::chrono::milliseconds limit) {
    return limit * sanitizer::kInstrumentedSlowdown;
}

// Runs a coroutine to completion on the test's event loop (tests only; the client never blocks).
// Past `timeout` (a hang guard) the test fails, but only once the body has ended (within
// kLateTaskLimit more), so nothing of it runs on into the next test.
void runTask(std::function<QCoro::Task<>()> body, std::chrono::milliseconds timeout = std::chrono::seconds(90));
inline constexpr std::chrono::milliseconds kLateTaskLimit = hangGuard(std::chrono::seconds(120));

// Whether `timer` ran for at least about `duration` of the clock seam's scaled time: Qt's coarse
// timers may fire up to 5 % early, so waits are checked against 94 % of their length.
bool tookAtLeast(const QElapsedTimer& timer, std::chrono::milliseconds duration);

QString sourceDir();
QString buildDir();

// The display a started client (the quit harness) runs on: offscreen, where no tray exists; or,
// in a run with a tray host (KIVO_QUIT_WITH_TRAY_HOST set, the host on the display of DISPLAY),
// that display, and the harness fails when it finds no tray there.
void useHarnessDisplay(QProcessEnvironment& env);

} // namespace kivo::test
