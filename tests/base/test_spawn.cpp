/*
 * Checks that spawn logs an exception escaping its task as a critical message carrying the label,
 * with the token shown as ***.
 */
#include "base/Clock.h"
#include "base/Spawn.h"

#include <QRegularExpression>
#include <QTest>

using namespace kivo;

class SpawnTest : public QObject {
    Q_OBJECT
private slots:
    void spawnLogsAnEscapingErrorWithoutSecrets() {
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("后台任务失败: refresh .*token=\\*\\*\\*"));
        bool finished = false;
        spawn([](bool& done) -> QCoro::Task<> {
            co_await Clock::sleepFor(std::chrono::milliseconds(1));
            done = true;
            throw std::runtime_error("GET /api/v1/user/info?token=SECRET failed");
        }(finished), QString("refresh"));
        QTRY_VERIFY(finished);
        // Gives the event loop time to deliver the log after the throw.
        QTest::qWait(10);
    }
};

QTEST_GUILESS_MAIN(SpawnTest)
#include "test_spawn.moc"
