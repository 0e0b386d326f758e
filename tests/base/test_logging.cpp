/*
 * Checks that redactText and redactUrl strip tokens, sign-in data, passwords, key secrets and
 * subscription tokens, each row naming one piece that must not survive.
 */
#include "base/Logging.h"

#include <QTest>
#include <QUrl>

using namespace kivo;

class LoggingTest : public QObject {
    Q_OBJECT
private slots:
    void redaction_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("mustNotContain");
        // The query and auth rows share one URL, each naming a different value that must be gone.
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
        // redactUrl is only held to its result for inputs starting with http; the JSON rows pass
        // through the right-hand operand.
        QVERIFY(!redactUrl(QUrl(input)).contains(mustNotContain) || !input.startsWith("http"));
    }
};

QTEST_GUILESS_MAIN(LoggingTest)
#include "test_logging.moc"
