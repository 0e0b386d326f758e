/*
 * Tests the shell kit in three groups: the message bar, the external link opener with its failure
 * dialog and copy action, and log redaction. init creates fresh AppServices and a default
 * clipboard for every test case. TestWindow builds a QML window on its own engine, exposes those
 * services to it, and carries the MessageHost and OpenUrlFailedDialog overlays. installLauncher
 * swaps in a RecordingUrlLauncher that records each launch and returns a chosen result. open()
 * drives openExternalUrl through runTask. A TestWindow must be built after init has run, because
 * its constructor calls services().
 */
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/InstallSettings.h"
#include "platform/Clipboard.h"
#include "platform/UrlLauncher.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Translations.h"
#include "shell/kit/Messages.h"
#include "shell/kit/OpenUrl.h"
#include "support/LogCapture.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using namespace kivo;
using kivo::test::LogCapture;
using namespace std::chrono_literals;
using kivo::test::runTask;

namespace {
// A window like the client's: a page with a text field, and the two overlays on top.
const char* kWindowQml = R"(
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
Window {
    width: 400
    height: 800
    visible: true
    TextField { objectName: "field"; x: 20; y: 20; width: 200 }
    MessageHost {}
    OpenUrlFailedDialog {}
}
)";

// The shell's services of one test case, as the start-up creates them.
std::unique_ptr<AppServices> g_services;
// Dereferences g_services without a check, so it is usable only between init and cleanup, which
// reset it. TestWindow, open and the tests all reach the services through here.
AppServices& services() {
    return *g_services;
}

// Each window gets its own engine. The engine is prepared and given the current test case's
// services before the component is created, so the overlays bind to this case's Messages and
// OpenUrl.
struct TestWindow {
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QQuickWindow> window;

    TestWindow() {
        prepareQmlEngine(*engine);
        exposeToQml(*engine, services());
        QQmlComponent component(engine.get());
        component.setData(kWindowQml, QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        // On failure the window stays null and only a warning is logged. Tests that need the
        // window check w.window themselves.
        if (!window) qWarning() << component.errorString();
    }
    ~TestWindow() {
        // The window is destroyed before the engine that created it.
        window.reset();
        engine.reset();
    }
    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(name); }
    QObject* dialog() const { return window->findChild<QObject*>("openUrlFailedDialog"); }
    // Along the visual tree: the alert's actions come from a list.
    QQuickItem* dialogItem(const char* name) const {
        // The dialog's content is built only when it first shows, so before that no named item is
        // found here (see dialogContentIsBuiltWhenFirstShown).
        auto* content = dialog()->property("contentItem").value<QQuickItem*>();
        return test::QmlDriver::find(content, QString::fromLatin1(name));
    }
    // Every text the dialog shows.
    QStringList dialogTexts() const {
        // Depth-first walk with an explicit stack, collecting the text property of every item that
        // has one. Items without a text property give an invalid QVariant and are skipped.
        QStringList out;
        auto* content = dialog()->property("contentItem").value<QQuickItem*>();
        QList<QQuickItem*> todo = {content};
        while (!todo.isEmpty()) {
            QQuickItem* i = todo.takeLast();
            // A null contentItem, as on a dialog never shown, yields an empty list.
            if (!i) continue;
            const QVariant text = i->property("text");
            if (text.isValid()) out << text.toString();
            todo += i->childItems();
        }
        return out;
    }
    void click(QQuickItem* item) const { test::QmlDriver(window.get()).click(item); }
};

// Ownership moves to UrlLauncher, and the raw pointer is kept so the test can read launched and
// change the result afterwards. Each test installs its own launcher and reads it only within that
// test.
RecordingUrlLauncher* installLauncher(LaunchResult result) {
    auto launcher = std::make_unique<RecordingUrlLauncher>(result);
    auto* raw = launcher.get();
    UrlLauncher::install(std::move(launcher));
    return raw;
}

OpenUrlOutcome open(const QString& url, LaunchMode mode = LaunchMode::PlatformDefault) {
    // Stays Ignored if the task never assigns an outcome.
    OpenUrlOutcome outcome = OpenUrlOutcome::Ignored;
    runTask([&]() -> QCoro::Task<> { outcome = co_await services().openUrl.openExternalUrl(url, mode); });
    return outcome;
}
} // namespace

class KitTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Two tests change the time scale, so every case starts back at normal speed.
        Clock::setTimeScale(1.0);
        // Fresh services per case, so no message, dialog or status carries over from the previous
        // test.
        g_services = std::make_unique<AppServices>(InstallSettings{});
        // Some tests install a MemoryClipboard, so the default is put back each time.
        Clipboard::install(Clipboard::createDefault());
    }
    void cleanup() { g_services.reset(); }
    void cleanupTestCase() {
        // The installed launcher and clipboard outlive single test cases and are cleared only once
        // all cases have run.
        UrlLauncher::install(nullptr);
        Clipboard::install(nullptr);
    }

    // ---- messages ----

    void messageWithoutHostIsDropped() {
        auto& m = services().messages;
        // No TestWindow exists here, so no MessageHost has attached to the messages.
        QVERIFY(!m.hasHost());
        showMessage("nobody sees this", QColor::fromRgba(kMessageGreen));
        QVERIFY(!m.showing());
    }

    void messageLooks() {
        TestWindow w;
        QVERIFY(w.window);
        showError(QStringLiteral("refused"));
        auto* bar = w.item("messageBar");
        auto* text = w.item("messageText");
        QVERIFY(bar && text);
        QVERIFY(bar->isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("refused"));
        QCOMPARE(bar->property("color").value<QColor>(), QColor::fromRgba(0xFFF44336));
        QCOMPARE(text->property("color").value<QColor>(), QColor::fromRgba(0xFFFFFFFF));
        QCOMPARE(bar->property("clip").toBool(), true);
        // Detached from the window's bottom edge.
        QVERIFY(bar->y() + bar->height() < w.window->height());
        showSuccess(QStringLiteral("done"));
        QCOMPARE(bar->property("color").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
    }

    void secondMessageReplacesTheFirst() {
        // Half speed: the 2 s message lasts 1 s and the 0.5 s gap is 250 ms.
        Clock::setTimeScale(0.5);
        TestWindow w;
        auto& m = services().messages;
        QElapsedTimer clock;
        qint64 hiddenAt = -1;
        // Records only the first moment the messages report nothing showing.
        auto connection = connect(&m, &Messages::changed, this, [&] {
            if (!m.showing() && hiddenAt < 0) hiddenAt = clock.elapsed();
        });
        clock.start();
        showSuccess(QStringLiteral("first"));
        QTest::qWait(Clock::scaled(500ms));
        // Halfway through its life, the first message is still up.
        QCOMPARE(hiddenAt, -1);
        const qint64 secondAt = clock.elapsed();
        showError(QStringLiteral("second"));
        // At once, without waiting for the first to end.
        QCOMPARE(w.item("messageText")->property("text").toString(), QStringLiteral("second"));
        QVERIFY(w.item("messageBar")->isVisible());
        // The 10 s timeout is well above the 1 s the second message should last.
        QTRY_VERIFY_WITH_TIMEOUT(hiddenAt >= 0, 10000);
        disconnect(connection);
        // It lasted its own 2 s (timers may fire a little early), not what was left of the first's.
        QVERIFY2(hiddenAt - secondAt >= 0.9 * Clock::scaled(2000ms),
                 qPrintable(QStringLiteral("shown for %1 ms").arg(hiddenAt - secondAt)));
        QVERIFY(!w.item("messageBar")->isVisible());
    }

    void messageTakesFocusAway() {
        TestWindow w;
        w.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        auto* field = w.item("field");
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        showSuccess(QStringLiteral("saved"));
        // Showing a message takes active focus off the text field.
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(services().messages.showing());
    }

    // ---- link opening ----

    void emptyUrlDoesNothing_data() {
        QTest::addColumn<QString>("url");
        // Empty, null and whitespace-only strings are all treated alike: Ignored, no launch, no
        // dialog and no critical log.
        QTest::newRow("empty") << "";
        QTest::newRow("null") << QString();
        QTest::newRow("blank") << "   ";
    }
    void emptyUrlDoesNothing() {
        QFETCH(QString, url);
        TestWindow w;
        auto* launcher = installLauncher(LaunchResult::Launched);
        LogCapture log;
        QCOMPARE(open(url), OpenUrlOutcome::Ignored);
        QVERIFY(launcher->launched.isEmpty());
        QVERIFY(!services().openUrl.dialogOpen());
        QVERIFY(log.of(QtCriticalMsg).isEmpty());
    }

    void launchOutcomes() {
        TestWindow w;
        auto* launcher = installLauncher(LaunchResult::Launched);
        QCOMPARE(open("https://site.example/terms_of_use.html", LaunchMode::ExternalApplication),
                 OpenUrlOutcome::Launched);
        QCOMPARE(launcher->launched.size(), 1);
        QCOMPARE(launcher->launched[0].url, QUrl("https://site.example/terms_of_use.html"));
        QVERIFY(launcher->launched[0].mode == LaunchMode::ExternalApplication);

        // Declined without an error: nothing for the user.
        launcher->setResult(LaunchResult::Declined);
        LogCapture log;
        // An upper-case scheme still reaches the launcher; Declined then gives no dialog and no
        // error log.
        QCOMPARE(open("HTTP://site.example/"), OpenUrlOutcome::Declined);
        QVERIFY(!services().openUrl.dialogOpen());
        QVERIFY(log.of(QtCriticalMsg).isEmpty());
    }

    void unopenableUrlGivesTheDialog_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("launches");
        // The first seven rows are refused before the launcher is called (launches 0), while the
        // last reaches the launcher, which returns Error. Every row carries s3cr3t in its query,
        // path or body, so the checks below can show it stays out of the log and the dialog.
        QTest::newRow("unparsable") << "ht tp://bad url/?token=s3cr3t" << 0;
        QTest::newRow("broken host") << "https://[::1/pay?token=s3cr3t" << 0;
        QTest::newRow("mailto") << "mailto:help@example.com?body=s3cr3t" << 0;
        QTest::newRow("javascript") << "javascript:alert('s3cr3t')" << 0;
        QTest::newRow("file") << "file:///home/user/s3cr3t.txt" << 0;
        QTest::newRow("custom scheme") << "kivo://login?token=s3cr3t" << 0;
        QTest::newRow("no host") << "https:///s3cr3t" << 0;
        QTest::newRow("launcher error") << "https://pay.example.com/checkout?token=s3cr3t&order=9" << 1;
    }
    void unopenableUrlGivesTheDialog() {
        QFETCH(QString, url);
        QFETCH(int, launches);
        TestWindow w;
        auto* launcher = installLauncher(LaunchResult::Error);
        LogCapture log;
        QCOMPARE(open(url), OpenUrlOutcome::Failed);
        QCOMPARE(launcher->launched.size(), launches);

        const auto errors = log.of(QtCriticalMsg);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(!errors[0].message.contains("s3cr3t"), qPrintable(errors[0].message));
        // When the launcher was reached, the logged error still names the scheme and host.
        if (launches) QVERIFY(errors[0].message.contains("https://pay.example.com"));

        QTRY_VERIFY(services().openUrl.dialogOpen());
        QTRY_VERIFY(w.dialog()->property("visible").toBool());
        // The dialog opens with an empty status line.
        QCOMPARE(services().openUrl.statusText(), QString());
        for (const auto& text : w.dialogTexts()) {
            // The dialog shows neither the secret nor the URL as given.
            QVERIFY2(!text.contains("s3cr3t") && !text.contains(url), qPrintable(text));
        }
        QVERIFY(w.dialogTexts().contains(translate("open_url_failed_title")));
    }

    void confirmClosesTheDialog() {
        TestWindow w;
        installLauncher(LaunchResult::Error);
        bool closed = false;
        // Parameters, not captures: the coroutine outlives the lambda object.
        spawn(
            [](bool* done) -> QCoro::Task<> {
                // The awaited call finishes only when the dialog closes, so closed stays false
                // until the confirm button is clicked.
                co_await services().openUrl.showOpenUrlFailedDialog("https://a.example/");
                *done = true;
            }(&closed),
            "dialog");
        QTRY_VERIFY(w.dialog()->property("opened").toBool());
        QVERIFY(!closed);
        w.click(w.dialogItem("openUrlFailedConfirmButton"));
        QTRY_VERIFY(closed);
        QVERIFY(!services().openUrl.dialogOpen());
        QTRY_VERIFY(!w.dialog()->property("visible").toBool());
    }

    // The window holds its dialogs from the start; their content is made when one first shows,
    // fills the dialog's width, and stays after the close.
    void dialogContentIsBuiltWhenFirstShown() {
        TestWindow w;
        installLauncher(LaunchResult::Error);
        QVERIFY(w.dialog());
        // The dialog object exists, but its confirm button is not built yet.
        QVERIFY(!w.dialogItem("openUrlFailedConfirmButton"));
        spawn(services().openUrl.showOpenUrlFailedDialog("https://a.example/"), "dialog");
        QTRY_VERIFY(w.dialog()->property("opened").toBool());
        QQuickItem* confirm = w.dialogItem("openUrlFailedConfirmButton");
        QVERIFY(confirm);
        auto* content = w.dialog()->property("contentItem").value<QQuickItem*>();
        QCOMPARE(content->width(), w.dialog()->property("availableWidth").toReal());
        QVERIFY(content->implicitHeight() > 100);
        w.click(confirm);
        QTRY_VERIFY(!w.dialog()->property("visible").toBool());
        // The same button pointer after the close shows the content was kept, not rebuilt.
        QCOMPARE(w.dialogItem("openUrlFailedConfirmButton"), confirm);
    }

    void copyPutsTheUrlOnTheClipboard() {
        TestWindow w;
        installLauncher(LaunchResult::Error);
        const QString url = QStringLiteral("https://pay.example.com/checkout?trade_no=42");
        QCOMPARE(open(url), OpenUrlOutcome::Failed);
        QTRY_VERIFY(w.dialog()->property("opened").toBool());
        auto& service = services().openUrl;

        QElapsedTimer clock;
        qint64 shownAt = -1;
        // Records the time of the first non-empty status.
        auto connection = connect(&service, &OpenUrl::statusChanged, this, [&] {
            if (!service.statusText().isEmpty() && shownAt < 0) shownAt = clock.elapsed();
        });
        clock.start();
        w.click(w.dialogItem("openUrlFailedCopyButton"));
        // The status is still empty right after the click.
        QCOMPARE(service.statusText(), QString());
        QTest::qWait(150);
        // Checked only if under 190 ms have really passed, since on a loaded machine the wait may
        // already be over.
        if (clock.elapsed() < 190) QCOMPARE(service.statusText(), QString());
        QTRY_VERIFY(!service.statusText().isEmpty());
        disconnect(connection);
        // Not before the 200 ms wait (timers may fire a little early).
        QVERIFY2(shownAt >= 190, qPrintable(QString::number(shownAt)));
        QCOMPARE(service.statusText(), translate("desktop_payment_copy_success"));
        QCOMPARE(service.statusColor(), QColor::fromRgba(0xFF4CAF50));
        auto* status = w.dialogItem("openUrlFailedStatus");
        QCOMPARE(status->property("text").toString(), service.statusText());
        QCOMPARE(status->property("color").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
        // The clipboard read here is the default one installed by init.
        QCOMPARE(Clipboard::get().text(), url);
        QVERIFY(service.dialogOpen()); // the dialog stays open
    }

    void failingClipboardShowsRed() {
        TestWindow w;
        auto clipboard = std::make_unique<MemoryClipboard>();
        clipboard->failing = true;
        Clipboard::install(std::move(clipboard));
        installLauncher(LaunchResult::Error);
        QCOMPARE(open("mailto:help@example.com"), OpenUrlOutcome::Failed);
        QTRY_VERIFY(w.dialog()->property("opened").toBool());
        // Clock runs a hundred times faster from here on, before the copy is clicked.
        Clock::setTimeScale(0.01);
        w.click(w.dialogItem("openUrlFailedCopyButton"));
        auto& service = services().openUrl;
        QTRY_COMPARE(service.statusText(), translate("copy_failed"));
        QCOMPARE(service.statusColor(), QColor::fromRgba(0xFFF44336));
        QCOMPARE(w.dialogItem("openUrlFailedStatus")->property("color").value<QColor>(),
                 QColor::fromRgba(0xFFF44336));
    }

    void copyAfterCloseLeavesTheNextDialogAlone() {
        TestWindow w;
        auto clipboard = std::make_unique<MemoryClipboard>();
        auto* memory = clipboard.get();
        Clipboard::install(std::move(clipboard));
        installLauncher(LaunchResult::Error);
        auto& service = services().openUrl;
        QCOMPARE(open("mailto:first@example.com"), OpenUrlOutcome::Failed);
        QTRY_VERIFY(service.dialogOpen());
        // The copy is started and the dialog closed before the copy's status appears. The copy
        // still lands with the first URL, yet the second dialog's status stays empty.
        service.copyLink();
        service.closeDialog();
        QCOMPARE(open("mailto:second@example.com"), OpenUrlOutcome::Failed);
        QTRY_VERIFY(service.dialogOpen());
        QTRY_COMPARE(memory->text(), QStringLiteral("mailto:first@example.com"));
        // Gives any pending status update from the first copy a chance to fire before checking.
        QTest::qWait(10);
        QCOMPARE(service.statusText(), QString());
    }

    void qmlOpensLinks() {
        TestWindow w;
        auto* launcher = installLauncher(LaunchResult::Launched);
        QQmlComponent component(w.engine.get());
        component.setData("import QtQuick\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nItem { Component.onCompleted: "
                          "OpenUrl.open(\"https://x.example/\", true) }",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QTRY_COMPARE(launcher->launched.size(), 1);
        QVERIFY(launcher->launched[0].mode == LaunchMode::ExternalApplication);
    }

    // ---- logging ----

    // A line built of parts is redacted whole, whatever part carried the secret.
    void streamedLinesAreRedacted() {
        LogCapture log;
        // The secret sits in the URL's auth_data parameter in one part and in a JSON password in
        // another, and the whole joined line must come out without either.
        logWarning(lcApi()) << "请求失败" << QUrl("https://api.example/x?auth_data=AUTH9&page=2") << 403
                            << QString(R"({"password": "PW7"})");
        logDebug(lcData()) << "plain" << QStringLiteral("text");
#ifdef KIVO_DEVELOPMENT_BUILD
        const auto warnings = log.of(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].category, QStringLiteral("kivo.api"));
        QVERIFY2(!warnings[0].message.contains("AUTH9") && !warnings[0].message.contains("PW7"),
                 qPrintable(warnings[0].message));
        QVERIFY(warnings[0].message.startsWith(QStringLiteral("请求失败 ")));
        // Streamed parts are joined with single spaces, and harmless query parameters and numbers
        // survive redaction.
        QVERIFY(warnings[0].message.contains("page=2") && warnings[0].message.contains(" 403 "));
        QCOMPARE(log.of(QtDebugMsg).value(0).message, QStringLiteral("plain text"));
#else
        QVERIFY(!loggingEnabled());
#endif
    }

    void loggerLevelsAndRedaction() {
        LogCapture log;
        logDebug(QStringLiteral("调试"));
        logInfo(QStringLiteral("信息"), lcEngine());
        logError(QStringLiteral("请求失败 https://api.example/x?token=abc123&page=2"));
        logDownloadProgress(QStringLiteral("geoip.dat"), 512, 1024);
#ifdef KIVO_DEVELOPMENT_BUILD
        QCOMPARE(log.of(QtDebugMsg).size(), 1);
        // logDebug without a category logs under kivo.app.
        QCOMPARE(log.of(QtDebugMsg)[0].category, QStringLiteral("kivo.app"));
        QCOMPARE(log.of(QtInfoMsg).size(), 2);
        QCOMPARE(log.of(QtInfoMsg)[0].category, QStringLiteral("kivo.engine"));
        // Download progress is logged at info level as the prefix, the file name, then done/total.
        QCOMPARE(log.of(QtInfoMsg)[1].message, QStringLiteral("下载文件geoip.dat 512/1024"));
        const auto errors = log.of(QtCriticalMsg);
        QCOMPARE(errors.size(), 1);
        // The token value is removed while the rest of the query is kept.
        QVERIFY(!errors[0].message.contains("abc123"));
        QVERIFY(errors[0].message.contains("page=2"));
#else
        QVERIFY(!loggingEnabled());
#endif
    }
};

QTEST_MAIN(KitTest)
#include "test_kit.moc"
