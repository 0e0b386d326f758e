// Qt's own warnings pass the redacting door: the address a launch failed on, printed by Qt, keeps
// neither its query nor its one-time code.
#include "base/Logging.h"
#include "platform/UrlLauncher.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kivo;

namespace {
QStringList g_lines;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_lines << message;
}
} // namespace

class TestQtMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!loggingEnabled()) QSKIP("a release build prints nothing at all");
        // The door hands on to what was in place: here the capture.
        qInstallMessageHandler(capture);
        installLogPolicy();
    }
    void init() { g_lines.clear(); }

    void failedLaunchKeepsTheCodeOutOfTheLog() {
        // No browser anywhere: Qt's launcher fails and says so with the address.
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        const QUrl link(QStringLiteral("https://panel.kivo.test/#/login?verify=CODE4711&redirect=plan"));
        const LaunchResult result =
            UrlLauncher::createDefault()->launch(link, LaunchMode::ExternalApplication);
        QCOMPARE(result, LaunchResult::Error);
        QVERIFY(!g_lines.isEmpty()); // Qt did warn
        for (const QString& line : std::as_const(g_lines))
            QVERIFY2(!line.contains(QLatin1String("CODE4711")), qPrintable(line));
    }

    void qtAddressesLoseQueryOurLinesStay_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("mustNotContain");
        QTest::newRow("query") << "cannot open http://x.kivo.test/a?verify=S3CR3T&x=1"
                               << "S3CR3T";
        QTest::newRow("fragment") << "Launch failed 'https://x.test/#/q?code=S3CR3T'"
                                  << "S3CR3T";
        QTest::newRow("token") << "url: https://x.test/p?token=S3CR3T end"
                               << "S3CR3T";
    }
    void qtAddressesLoseQueryOurLinesStay() {
        QFETCH(QString, message);
        QFETCH(QString, mustNotContain);
        qWarning().noquote() << message; // Qt's own kind of line, in the default category
        logInfo(lcApp()) << "请求地址: https://x.kivo.test/a?page=2";
        QCOMPARE(g_lines.size(), 2);
        QVERIFY2(!g_lines[0].contains(mustNotContain), qPrintable(g_lines[0]));
        QVERIFY(g_lines[0].contains(QLatin1String("://")));
        QCOMPARE(g_lines[1], QStringLiteral("请求地址: https://x.kivo.test/a?page=2"));
    }
};

QTEST_MAIN(TestQtMessages)
#include "test_qt_messages.moc"
