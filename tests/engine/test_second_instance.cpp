// Two real kivovpn processes on one data folder: the second ends with exit code 0 at the instance
// lock, before it starts the core and before any window.

#include "CoreTestKit.h"
#include "platform/InstanceLock.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

Json readCalls(const QString& path) {
    Json calls = Json::array();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) calls.push_back(Json::parse(line.toStdString())["fn"]);
    return calls;
}

bool called(const Json& calls, const char* fn) {
    for (const auto& c : calls)
        if (c == fn) return true;
    return false;
}

} // namespace

class SecondInstanceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QProcess> start(const QString& dataDir, const QString& callLog) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVOVPN_DATA_DIR"), dataDir);
        env.insert(QStringLiteral("KIVO_CORE_CALL_LOG"), callLog);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProgram(QDir(buildDir()).filePath(QStringLiteral("kivovpn")));
        p->start();
        return p;
    }

private slots:
    void secondClientEndsQuietlyAtTheLock() {
        for (int port : {7889, 7890, 7891, 30027}) {
            if (!portBindable(port, std::chrono::seconds(port == 30027 ? 75 : 0)))
                QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(port)));
        }
        TestDataDir data;
        useFakeWindowsCommands(data.file(QStringLiteral("fakewin.log")));
        const QString dataDir = data.file(QStringLiteral("app"));
        const QString firstLog = data.file(QStringLiteral("first.calls"));
        const QString secondLog = data.file(QStringLiteral("second.calls"));
        // The first instance's core stays off 7889-7891: a start ends an earlier instance that
        // holds those, and this test is about the lock.
        writeFile(QDir(dataDir).filePath(QStringLiteral("preferences.json")),
                  R"({"http-port": 27889, "mixed-port": 27890, "socks-port": 27891})");

        auto first = start(dataDir, firstLog);
        QVERIFY(first->waitForStarted());
        // The core's start-up calls come after the lock is taken.
        QTRY_VERIFY_WITH_TIMEOUT(called(readCalls(firstLog), "parseOptions"), 30000);

        auto second = start(dataDir, secondLog);
        QVERIFY(second->waitForFinished(30000));
        const QByteArray secondOutput = second->readAllStandardError() + second->readAllStandardOutput();
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QVERIFY2(second->exitCode() == 0, secondOutput.constData());
        // It opened the core library but never started the core.
        const Json calls = readCalls(secondLog);
        QVERIFY2(!called(calls, "setHomeDir") && !called(calls, "setExtController"), calls.dump().c_str());
        QVERIFY(first->state() == QProcess::Running);

        // The operating system drops the lock with its holder.
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(InstanceLock::acquire(QDir(dataDir).filePath(QStringLiteral("clash/kivovpn.lock"))));
    }
};

QTEST_GUILESS_MAIN(SecondInstanceTest)
#include "test_second_instance.moc"
