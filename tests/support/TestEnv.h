#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace kivo::test {

// A fresh app-data folder per test case: the preference store, key file and core home live there.
class TestDataDir {
public:
    TestDataDir();
    ~TestDataDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Runs a coroutine to completion on the test's event loop (tests only; the client never blocks).
void runTask(std::function<QCoro::Task<>()> body, std::chrono::milliseconds timeout = std::chrono::seconds(30));

QString sourceDir();
QString buildDir();

} // namespace kivo::test
