// The upgrade offer against the dev backend: the version check and its stamp, the dialog (loaded as
// QML) with its buttons, the installer's download with progress, its digest and the installer's
// start, cancel, cut and refused downloads, and a record that came over plain http.
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "platform/BackgroundDownloader.h"
#include "platform/ShellOpen.h"
#include "platform/UrlLauncher.h"
#include "shell/TrayMenu.h"
#include "shell/UpgradeCheck.h"
#include "shell/UpgradeController.h"
#include "support/DevBackend.h"
#include "support/QmlDriver.h"
#include "support/TestEnv.h"
#include "support/TestServices.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using Json = DevBackend::Json;

namespace {

constexpr auto kLong = 30000; // ms: generous waits, so a loaded machine only slows a test down
// The installer's file name: the backend serves it under /download/, setDownload describes its
// body under /downloads/, and downloadRequests counts requests for its download path.
const char* kFile = "KivoVPN_1.0.1.exe";
// The text the backend repeats to fill the served installer, so servedBytes can build the same
// bytes here and tests can compare file contents and digests without reading the server's copy.
const QString kPattern = QStringLiteral("KivoVPN test installer\n");

// Repeats the pattern one more time than fits, then truncates to exactly `size` bytes. With the
// 23-character pattern and size 200000: 200000 / 23 = 8695, plus 1 gives 8696 copies, which is
// 200008 bytes, cut to 200000.
QByteArray servedBytes(int size) {
    QByteArray bytes = kPattern.toUtf8().repeated(size / kPattern.size() + 1);
    bytes.truncate(size);
    return bytes;
}

// Returns the lower-case hex SHA-256, the form the record's direct_link_sha256 carries;
// wrongDigestDeletesTheFile upper-cases it to show that the match is exact.
QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Lists every file in the controller's installer folder, hidden ones included, so a leftover
// partial or temporary file also counts. Tests expect an empty list after any failure or cancel.
QStringList installerFiles() {
    return QDir(UpgradeController::installerFolder())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The backend and shared services live for the whole test case. Each test function gets a fresh
// client, data folder, controller and dialog in init, and cleanup tears them down again.
class TestUpgrade : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend;
    // Read once from the build folder in initTestCase, then pointed at the backend's API and proxy
    // address. Every per-test ApiClient is built from it.
    InstallSettings settings;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TestDataDir> dataDir;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    // Neither pointer owns its object: the recorders are moved into ShellOpen and UrlLauncher, and
    // these pointers only read and reset their records.
    RecordingShellOpen* shell = nullptr;
    RecordingUrlLauncher* launcher = nullptr;
    // Created in init through registry().put and dropped when cleanup clears the registry.
    AppController* app = nullptr;
    // Counted by RecordedHooks and zeroed in init, so each test sees only its own quits and
    // disconnects.
    int quits = 0;
    int disconnects = 0;
    bool holdDisconnect = false; // the disconnect waits until released

    // The upgrade's hooks as the composition root hands them in, recorded here.
    struct RecordedHooks : UpgradeHooks {
        TestUpgrade& test;
        explicit RecordedHooks(TestUpgrade& t)
            : test(t) {}
        // Records the quit and nothing more, so the test process keeps running where the client
        // would end.
        void quit(AppLifecycle&) override { ++test.quits; }
        // Counts the call, then polls every 10 ms while holdDisconnect is set. Only after that
        // does it mark the controller disconnected, which keeps the install flow parked inside the
        // disconnect for as long as a test needs.
        QCoro::Task<> disconnectBeforeInstall() override {
            TestUpgrade& t = test;
            ++t.disconnects;
            while (t.holdDisconnect)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            t.app->setConnected(false);
        }
        QString supportChatAddress() override { return {}; }
    } hooks{*this};

    // The controller belongs to the shared services, not to one test, so its state carries over
    // between tests unless cleanup closes its dialog.
    UpgradeController& up() { return services().upgrade; }

    // The Windows record: the demo's, with the test's download, and `changes` on top (a null value
    // removes the key).
    void setRecord(const Json& changes = Json::object(), int size = 200000) {
        // The default Windows entry offers 1.1.0, not forced. Its direct link and digest match the
        // installer that setDownload serves at the same size.
        Json record = {{"version", "1.1.0"},
                       {"force_upgrade", "0"},
                       {"direct_link", backend->url(QStringLiteral("/download/") + kFile).toStdString()},
                       {"direct_link_sha256", sha256Hex(servedBytes(size)).toStdString()},
                       {"pan_link", "https://pan.example.test/s/kivo"},
                       {"official_web", "https://www.example.test/download"},
                       {"upgrade_detail", "修复问题"},
                       {"upgrade_detail_en", "Fixes"}};
        // A null value erases the key. A key prefixed with "keep-null:" instead stores its value
        // under the name after the 10-character prefix, so {"keep-null:pan_link": null} leaves
        // pan_link present as a JSON null.
        for (const auto& [key, value] : changes.items()) {
            if (value.is_null() && !key.starts_with("keep-null:"))
                record.erase(key);
            else
                record[key.starts_with("keep-null:") ? key.substr(10) : key] = value;
        }
        // The macOS entry offers 9.9.9. The "no windows entry" row shows that this entry alone
        // never opens the dialog.
        backend->setData("/upgrade", Json{{"windows", record}, {"macos", {{"version", "9.9.9"}}}});
    }
    // The installer as served: `size` bytes, so many at a time, each after a pause.
    void setDownload(int size = 200000, int chunkBytes = 65536, int chunkDelayMs = 0, long cutAfter = -1) {
        // The served body is `pattern` repeated to `size` bytes, sent in `chunkBytes` pieces with
        // `chunkDelayMs` between them. failedDownloads passes 100000 as cutAfter to break the
        // transfer midway; every other caller keeps -1.
        backend->setData(std::string("/downloads/") + kFile, Json{{"pattern", kPattern.toStdString()},
                                                                  {"size", size},
                                                                  {"chunkBytes", chunkBytes},
                                                                  {"chunkDelayMs", chunkDelayMs},
                                                                  {"cutAfter", cutAfter}});
    }
    // Counts logged requests for the installer path. Tests use it to prove that repeated presses,
    // a rebuilt view or a second install attempt never fetch the file again.
    int downloadRequests() {
        int n = 0;
        for (const auto& entry : backend->requestLog())
            if (entry.value("path", "") == std::string("/download/") + kFile) ++n;
        return n;
    }
    // The stored time of the last successful version check, or nullopt when no check stored one.
    std::optional<qint64> stamp() { return prefInt(QString::fromLatin1(pref::VERSION_REFRESH_TIME)); }

    // The check, started and not awaited; its result lands in the returned slot.
    std::shared_ptr<std::optional<bool>> startCheck(const QString& current) {
        // Shared with the coroutine, so the answer can land after this function returns. An empty
        // optional means the check is still running, for example while its dialog stays open.
        auto result = std::make_shared<std::optional<bool>>();
        // The coroutine is a captureless lambda whose arguments are copied into its frame, so
        // nothing refers back to this function's locals. The controller and client it takes by
        // reference outlive the check, because cleanup closes the dialog before resetting the
        // client.
        spawn(
            [](UpgradeController& u, ApiClient& c, QString v, std::shared_ptr<std::optional<bool>> r,
               AppController* a) -> QCoro::Task<> {
                *r = co_await u.checkForUpgrade(c, v, a);
            }(up(), *client, current, result, app),
            QStringLiteral("upgrade check"));
        return result;
    }
    // Waits up to kLong for either the dialog to open or the check to finish, and returns the slot
    // either way. Callers then assert dialogOpen themselves.
    std::shared_ptr<std::optional<bool>> openDialog(const QString& current = QStringLiteral("1.0.9")) {
        auto result = startCheck(current);
        if (!QTest::qWaitFor([&] { return up().dialogOpen() || result->has_value(); }, kLong)) return result;
        return result;
    }

    QQuickItem* item(const QString& name) const { return QmlDriver::find(window->contentItem(), name); }
    // False both when no item has that name and when it exists but is hidden.
    bool shown(const QString& name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    // The old window goes before the engine is replaced, so no view outlives the engine that built
    // it. The window is an inline QML component holding the key guard and the upgrade dialog. On
    // failure the component's errors are printed and `window` stays null, which the QVERIFY in
    // init reports.
    void loadDialog() {
        window.reset();
        engine = std::make_unique<QQmlEngine>();
        prepareTestEngine(*engine);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nWindow { width: 420; height: 760; visible: true\n"
                          "DialogKeyGuard {}\nUpgradeDialog {}\n}",
                          QUrl());
        // qobject_cast yields null if creation failed or the root is not a window.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) qWarning().noquote() << component.errorString();
    }
    // A rebuild of the view (a theme or language change recreates it): the same controller.
    void rebuildDialog() {
        window.reset();
        loadDialog();
    }

private slots:
    // One backend and one service set for all tests. English is chosen so that changeNotes gives
    // upgrade_detail_en by default. The recording shell and launcher replace the real ones before
    // any test runs.
    void initTestCase() {
        backend = std::make_unique<DevBackend>(buildDir() + QStringLiteral("/kivovpn-settings.json"),
                                               sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend->isRunning());
        QVERIFY(loadInstallSettingsFile(buildDir() + QStringLiteral("/kivovpn-settings.json"), settings));
        settings.apiBaseUrl = backend->url(QStringLiteral("/default/kivoapi"));
        settings.testHttpProxy = backend->hostPort();
        startServices(settings, &hooks);
        services().translations.setPreferredLanguages(QStringList{QStringLiteral("en-US")});
        auto s = std::make_unique<RecordingShellOpen>();
        shell = s.get();
        ShellOpen::install(std::move(s));
        auto l = std::make_unique<RecordingUrlLauncher>();
        launcher = l.get();
        UrlLauncher::install(std::move(l));
    }

    // Each test starts from a reset backend and fresh per-test objects. The shell answers 42,
    // which counts as success; shellFailureIsShown sets 2 to get a failure.
    void init() {
        backend->reset();
        dataDir = std::make_unique<TestDataDir>();
        client = std::make_unique<ApiClient>(settings);
        app = registry().put(new AppController);
        shell->opened.clear();
        shell->setHandle(42);
        launcher->launched.clear();
        quits = 0;
        disconnects = 0;
        holdDisconnect = false;
        setRecord();
        setDownload();
        loadDialog();
        QVERIFY(window);
    }

    // holdDisconnect is cleared first so a parked disconnect can finish. Closing the dialog lets a
    // pending check return, and qWait(0) runs the events that follow. The view then goes before
    // its engine, and the registry before the client.
    void cleanup() {
        holdDisconnect = false;
        up().closeDialog();
        QTest::qWait(0);
        window.reset();
        engine.reset();
        registry().clear();
        client.reset();
        dataDir.reset();
    }

    // Services stop before the backend they talk to.
    void cleanupTestCase() {
        stopServices();
        backend.reset();
    }

    // Versions compared as the whole numbers their digits make; a failed check stores no stamp.
    void versionCheck_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("upgradeData"); // the answer's data, or "" for the test's record
        QTest::addColumn<QString>("newest");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("stamped");
        // Each row gives the current version, a replacement for the /upgrade data (empty keeps
        // setRecord's), the offered version, whether the dialog opens and whether a stamp is
        // stored.
        QTest::newRow("same version") << "1.2.3"
                                      << ""
                                      << "1.2.3" << false << true;
        QTest::newRow("1.0.9 is 109, older than 110") << "1.0.9"
                                                      << ""
                                                      << "1.1.0" << true << true;
        QTest::newRow("1.0.10 is 1010, newer than 110") << "1.1.0"
                                                        << ""
                                                        << "1.0.10" << true << true;
        QTest::newRow("current newer") << "1.1.0"
                                       << ""
                                       << "1.0.9" << false << true;
        // Twenty-four digits joined as one number: the dialog must still open, so the comparison
        // does not depend on a fixed-width integer.
        QTest::newRow("longer than any integer")
            << "1.2.3"
            << ""
            << "9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9" << true << true;
        // The suffix makes the offered version unreadable, so the check fails: no dialog and no
        // stamp.
        QTest::newRow("not digits and dots") << "1.2.3"
                                             << ""
                                             << "1.2.3-b" << false << false;
        QTest::newRow("current not a version") << "dev"
                                               << ""
                                               << "1.2.3" << false << false;
        QTest::newRow("no windows entry") << "1.0.0"
                                          << R"({"macos": {"version": "9.9.9"}})"
                                          << "" << false << false;
        QTest::newRow("no data") << "1.0.0"
                                 << "{}"
                                 << "" << false << false;
        QTest::newRow("an entry that is not a map") << "1.0.0"
                                                    << R"({"windows": "1.2.3"})"
                                                    << "" << false << false;
        // The number 200 is read as the text "200", so 200 is compared with 100 and is newer.
        QTest::newRow("a number version counts in its text form")
            << "1.0.0"
            << R"({"windows": {"version": 200, "force_upgrade": "0"}})"
            << "" << true << true;
    }
    // The clock is fixed so that a stored stamp has a known value. When the dialog opens, the
    // check is still pending and newVersionAvailable is still false, so the test cancels the
    // dialog to let the check finish. Every row is unforced, so the result is false in all of
    // them.
    void versionCheck() {
        QFETCH(QString, current);
        QFETCH(QString, upgradeData);
        QFETCH(QString, newest);
        QFETCH(bool, dialog);
        QFETCH(bool, stamped);
        // An empty column keeps the test's record with only its version replaced. Otherwise the
        // whole /upgrade data is replaced by the row's JSON.
        if (upgradeData.isEmpty())
            setRecord({{"version", newest.toStdString()}});
        else
            backend->setData("/upgrade", Json::parse(upgradeData.toStdString()));
        Clock::setFixedNowMs(1'800'000'000'000);
        auto result = openDialog(current);
        QCOMPARE(up().dialogOpen(), dialog);
        if (dialog) {
            QVERIFY(!app->newVersionAvailable());
            QVERIFY(!result->has_value());
            QCOMPARE(up().currentVersion(), current);
            up().cancelUpgrade();
        }
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
        // The clock is released only after the check returned, so the stamp compared below was
        // taken at the fixed time. A value of -1 stands for no stamp.
        Clock::setFixedNowMs(std::nullopt);
        QCOMPARE(result->value(), false);
        QCOMPARE(app->newVersionAvailable(), dialog);
        QCOMPARE(stamp().value_or(-1), stamped ? 1'800'000'000'000 : -1);
    }

    void failedAnswerIsNoUpgrade() {
        // A scripted 500 from the upgrade endpoint: the check returns false, opens nothing and
        // stores no stamp.
        backend->script({{"path", "/api/v1/upgrade"}, {"status", 500}, {"body", {{"message", "boom"}}}});
        auto result = startCheck(QStringLiteral("1.0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
        QCOMPARE(result->value(), false);
        QVERIFY(!up().dialogOpen());
        QVERIFY(!stamp().has_value());
    }

    // Only "1" is forced; only "0" may be postponed.
    void forceUpgrade_data() {
        QTest::addColumn<QString>("force"); // "<absent>": no key
        QTest::addColumn<bool>("cancelOffered");
        QTest::addColumn<bool>("forced");
        QTest::newRow("1: forced, no cancel") << "1" << false << true;
        QTest::newRow("0: cancel closes") << "0" << true << false;
        // "2" is neither forced nor cancellable, so only closeDialog ends it.
        QTest::newRow("2: not forced, yet no cancel") << "2" << false << false;
        QTest::newRow("absent: not forced, no cancel") << "<absent>" << false << false;
    }
    // An absent row passes a JSON null, which setRecord turns into a removed key. The test waits
    // for the dialog's opened property before checking the buttons. cancelUpgrade is called in
    // every row, but only an offered cancel closes the dialog; otherwise closeDialog ends the
    // check. The result equals `forced`, and in every row the controller afterwards reports a new
    // version.
    void forceUpgrade() {
        QFETCH(QString, force);
        QFETCH(bool, cancelOffered);
        QFETCH(bool, forced);
        setRecord({{"force_upgrade", force == "<absent>" ? Json() : Json(force.toStdString())}});
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        QTRY_VERIFY(
            window->findChild<QObject*>(QStringLiteral("upgradeDialog"))->property("opened").toBool());
        QCOMPARE(shown("upgradeCancelButton"), cancelOffered);
        QCOMPARE(up().cancelShown(), cancelOffered);
        up().cancelUpgrade();
        QTest::qWait(50);
        QCOMPARE(up().dialogOpen(), !cancelOffered);
        if (!cancelOffered) {
            QVERIFY(!result->has_value());
            up().closeDialog(); // what only the end of the process does in the client
        }
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
        QCOMPARE(result->value(), forced);
        QVERIFY(app->newVersionAvailable());
        // The tray then offers only the update before its base menu.
        const TrayMenuItems part = trayProxyPart(TrayProxyState::from(app, nullptr, nullptr), {}, {});
        QCOMPARE(int(part.size()), 1);
        QCOMPARE(part.front().key.value_or(QString()), QStringLiteral("newversion"));
    }

    // The link buttons show for web addresses only; a JSON null is no link at all.
    void linkButtons_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<bool>("pan");
        QTest::addColumn<bool>("official");
        // Each row holds JSON applied through setRecord, then whether the pan and official buttons
        // show.
        QTest::newRow("both") << "{}" << true << true;
        QTest::newRow("empty pan, no official")
            << R"({"pan_link": "", "official_web": null})" << false << false;
        // The prefix keeps pan_link as a JSON null instead of removing it, and that null still
        // shows no button.
        QTest::newRow("null pan") << R"({"keep-null:pan_link": null})" << false << true;
        QTest::newRow("not web addresses")
            << R"j({"pan_link": "file:///etc/passwd", "official_web": "javascript:alert(1)"})j" << false
            << false;
        QTest::newRow("http is a web address")
            << R"({"pan_link": "http://pan.example.test/x"})" << true << true;
    }
    // Both open calls are made in every row. The launcher's record then proves that only the shown
    // links were opened, each in an external application. The official link is opened second, so
    // when shown it is the last one launched.
    void linkButtons() {
        QFETCH(QString, changes);
        QFETCH(bool, pan);
        QFETCH(bool, official);
        setRecord(Json::parse(changes.toStdString()));
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        QTRY_VERIFY(shown("upgradeDownloadButton"));
        QCOMPARE(shown("upgradePanButton"), pan);
        QCOMPARE(shown("upgradeOfficialButton"), official);
        QVERIFY(shown("upgradeCancelButton"));
        up().openPanLink();
        up().openOfficialWeb();
        QStringList opened;
        for (const auto& call : launcher->launched) {
            QVERIFY(call.mode == LaunchMode::ExternalApplication);
            opened << call.url.toString();
        }
        // Only what the dialog shows is ever opened.
        QCOMPARE(opened.size(), int(pan) + int(official));
        if (official) QCOMPARE(opened.last(), QStringLiteral("https://www.example.test/download"));
        up().cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
    }

    void dialogShowsTheRecord() {
        // Notes follow the language live: zh-CN gives upgrade_detail, and switching to en-US
        // without reopening gives upgrade_detail_en.
        services().translations.setPreferredLanguages(QStringList{QStringLiteral("zh-CN")});
        auto result = openDialog(QStringLiteral("1.0.9"));
        QVERIFY(up().dialogOpen());
        QCOMPARE(up().changeNotes(), QStringLiteral("修复问题"));
        services().translations.setPreferredLanguages(QStringList{QStringLiteral("en-US")});
        QCOMPARE(up().changeNotes(), QStringLiteral("Fixes"));
        QTRY_VERIFY(shown("upgradeNewVersion"));
        QVERIFY(item("upgradeCurrentVersion")->property("text").toString().endsWith(" 1.0.9"));
        QVERIFY(item("upgradeNewVersion")->property("text").toString().endsWith(" 1.1.0"));
        QVERIFY(!shown("upgradeProgressArea"));
        QVERIFY(!shown("upgradeFailure"));
        // The gaps are laid out: 8 under the title row, 4 between the versions, 32 above the buttons.
        QQuickItem* current = item("upgradeCurrentVersion");
        QQuickItem* newest = item("upgradeNewVersion");
        QQuickItem* notes = item("upgradeNotes");
        QQuickItem* download = item("upgradeDownloadButton");
        QTRY_COMPARE(newest->y() - (current->y() + current->height()), 4.0);
        QCOMPARE(download->y() - (notes->y() + notes->height()), 32.0);
        QVERIFY(current->y() >= 8.0);
        // The pan button sits directly under the download button, with no gap.
        QTRY_COMPARE(item("upgradePanButton")->y(), download->y() + download->height());
        // The whole panel shows, its bottom padding of 40 under the last button.
        QQuickItem* cancel = item("upgradeCancelButton");
        // The cancel button's bottom edge, mapped into the window, lies 40 above the window's
        // bottom.
        QTRY_COMPARE(cancel->mapToScene({0, cancel->height()}).y(), window->height() - 40.0);
        up().cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
    }

    // Escape is the dialog's cancel where it offers one; a forced upgrade stays open.
    void escapeIsTheCancel_data() {
        QTest::addColumn<QString>("force");
        QTest::addColumn<bool>("closes");
        QTest::newRow("0: may wait") << "0" << true;
        QTest::newRow("1: forced") << "1" << false;
    }
    // The window must be active before the key is sent. With a cancel offered, Escape ends the
    // check; when forced, the dialog stays and only closeDialog ends it.
    void escapeIsTheCancel() {
        QFETCH(QString, force);
        QFETCH(bool, closes);
        setRecord({{"force_upgrade", Json(force.toStdString())}});
        auto result = openDialog();
        QObject* dialog = window->findChild<QObject*>(QStringLiteral("upgradeDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
            QVERIFY(!up().dialogOpen());
        } else {
            QTest::qWait(50);
            QVERIFY(up().dialogOpen());
            QVERIFY(!result->has_value());
            up().closeDialog();
            QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
        }
    }

    // A matching digest starts the installer once; the client then disconnects (when connected) and
    // ends. A press while the disconnect runs starts nothing twice.
    void matchingDigestStartsTheInstaller_data() {
        // Run once with the app connected and once not; the hook's disconnect is expected only in
        // the connected row.
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("not connected") << false;
    }
    // The hook's disconnect is held, so after the digest matches and the shell opens the
    // installer, the flow stays parked there. Two more presses and a cancel then open nothing,
    // fetch nothing and leave the dialog open. Releasing the hold ends in exactly one quit. The
    // check never returns, because in the client the process would end here.
    void matchingDigestStartsTheInstaller() {
        QFETCH(bool, connected);
        app->setConnected(connected);
        holdDisconnect = true;
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        QVERIFY(up().downloading());
        QCOMPARE(up().downloadButtonKey(), QStringLiteral("downloading"));
        QTRY_COMPARE_WITH_TIMEOUT(shell->opened.size(), 1, kLong);
        const QString path = shell->opened.front();
        // The installer is saved in the controller's installer folder under a name beginning with
        // the fixed prefix, not under the served file name.
        QVERIFY(path.startsWith(UpgradeController::installerFolder() + QLatin1Char('/')));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("KivoVPN_latest-")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), servedBytes(200000));
        QVERIFY(up().downloaded());
        QCOMPARE(up().downloadButtonKey(), QStringLiteral("click_to_install"));
        // Presses during the awaited disconnect are ignored.
        up().startUpgradeDownload();
        up().startUpgradeDownload();
        up().cancelUpgrade();
        QTest::qWait(100);
        QCOMPARE(shell->opened.size(), 1);
        QCOMPARE(downloadRequests(), 1);
        QVERIFY(up().dialogOpen());
        holdDisconnect = false;
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kLong);
        QCOMPARE(disconnects, connected ? 1 : 0);
        QVERIFY(!app->connected());
        QCOMPARE(shell->opened.size(), 1);
        QVERIFY(!result->has_value()); // the process ends here; the dialog never closed
    }

    // A digest that is not exactly the file's: the file goes, the dialog offers the download again.
    void wrongDigestDeletesTheFile_data() {
        // The wrong row has the right length of 64 hex characters but the wrong value.
        QTest::addColumn<QString>("digest"); // "<absent>": no key; "<upper>": the right one upper-cased
        QTest::newRow("upper-case") << "<upper>";
        QTest::newRow("wrong") << QString(64, u'0');
        QTest::newRow("absent") << "<absent>";
    }
    // Each bad digest ends in the same state: a download failure, the button back to its update
    // key, the failure text shown in its error colour, no file in the installer folder, and no
    // shell open or quit. A further press clears the failure at once and fetches the file a second
    // time.
    void wrongDigestDeletesTheFile() {
        QFETCH(QString, digest);
        const QByteArray right = sha256Hex(servedBytes(200000));
        Json value = digest == "<absent>"  ? Json()
                     : digest == "<upper>" ? Json(right.toUpper().toStdString())
                                           : Json(digest.toStdString());
        setRecord({{"direct_link_sha256", value}});
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        QTRY_VERIFY_WITH_TIMEOUT(!up().downloading(), kLong);
        QVERIFY(up().downloadFailed());
        QVERIFY(!up().downloaded());
        QCOMPARE(up().failureKey(), QStringLiteral("update_download_failed"));
        QCOMPARE(up().downloadButtonKey(), QStringLiteral("click_to_update"));
        QTRY_VERIFY(shown("upgradeFailure"));
        QCOMPARE(QColor(item("upgradeFailure")->property("textColor").toString()), QColor(QRgb(0xF44336)));
        QCOMPARE(installerFiles(), QStringList());
        QVERIFY(shell->opened.isEmpty());
        QCOMPARE(quits, 0);
        // The next press downloads again.
        up().startUpgradeDownload();
        QVERIFY(up().downloading());
        QVERIFY(!up().downloadFailed());
        QTRY_VERIFY_WITH_TIMEOUT(!up().downloading(), kLong);
        QCOMPARE(downloadRequests(), 2);
        QVERIFY(shell->opened.isEmpty());
        up().cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
    }

    // A slow download shows its progress; presses while it runs queue nothing; a rebuilt dialog
    // keeps the state of its opening.
    void progressWhileDownloading() {
        // 200000 bytes in 8192-byte chunks 40 ms apart is 25 chunks, about one second of transfer,
        // long enough to press and rebuild during it.
        setDownload(200000, 8192, 40);
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        QList<double> seen; // as the downloader reported it, the whole download long
        bool injecting = false;
        // Records progress only from the downloader's own events while downloading. The
        // `injecting` flag keeps out the hand-made event below.
        const auto watch = connect(&up(), &UpgradeController::downloadChanged, this, [&] {
            if (up().downloading() && !injecting) seen << up().downloadProgress();
        });
        up().startUpgradeDownload();
        QTRY_VERIFY(shown("upgradeProgressArea"));
        QTRY_VERIFY_WITH_TIMEOUT(up().downloadProgress() > 0.0, kLong);
        // A press during the transfer and another after the rebuild start nothing new.
        // downloadRequests stays 1, and the rebuilt view still shows the progress bar.
        up().startUpgradeDownload();
        rebuildDialog();
        up().startUpgradeDownload();
        QVERIFY(up().downloading());
        QTRY_VERIFY(shown("upgradeProgressBar"));
        // A progress event as the downloader sends it: the text shows two decimals.
        injecting = true;
        // A running event at 0.5 is shown with two decimals as 50.00%, both by the controller and
        // in the dialog's text.
        up().onUpgradeDownloadEvent({UpgradeDownloadEvent::Status::running, 0.5, {}, {}});
        injecting = false;
        QCOMPARE(up().progressPercent(), QStringLiteral("50.00%"));
        QVERIFY(item("upgradeProgressText")->property("text").toString().endsWith(QStringLiteral(" 50.00%")));
        QTRY_COMPARE_WITH_TIMEOUT(shell->opened.size(), 1, kLong);
        disconnect(watch);
        QCOMPARE(downloadRequests(), 1);
        // At least three reports, never decreasing, starting at 0.0. The transfer then completes,
        // the installer opens and the client quits.
        QVERIFY(seen.size() >= 3);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.first(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kLong);
    }

    // Cancel mid-download: the transfer stops, its file goes, no installer ever runs.
    void cancelMidDownload() {
        // 400000 bytes in 8192-byte chunks is 49 chunks; at 50 ms each, that is about 2450 ms. The
        // 3000 ms wait below therefore outlasts the whole transfer.
        setDownload(400000, 8192, 50);
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        QTRY_VERIFY_WITH_TIMEOUT(up().downloadProgress() > 0.0, kLong);
        // Cancel closes the dialog at once and the check returns false. The partial file must then
        // disappear, and no installer opens even after the transfer would have ended.
        up().cancelUpgrade();
        QVERIFY(!up().dialogOpen());
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
        QCOMPARE(result->value(), false);
        QTRY_COMPARE_WITH_TIMEOUT(installerFiles(), QStringList(), kLong);
        // Longer than the whole transfer would have taken.
        QTest::qWait(3000);
        QVERIFY(shell->opened.isEmpty());
        QCOMPARE(quits, 0);
        QCOMPARE(installerFiles(), QStringList());
    }

    // A cut transfer, a refused one and a link that is none fail, and leave no file behind.
    void failedDownloads_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cut mid-stream") << "cut";
        QTest::newRow("404") << "404";
        QTest::newRow("no direct link") << "none";
        QTest::newRow("not a web address") << "file";
    }
    // Each row breaks the download differently: a body cut after 100000 of 200000 bytes, a path
    // the backend does not serve, a removed direct link, and a file address. In every case the
    // controller ends failed, neither downloading nor downloaded, with no file in the installer
    // folder and no shell open.
    void failedDownloads() {
        QFETCH(QString, how);
        if (how == "cut") setDownload(200000, 8192, 0, 100000);
        if (how == "404") setRecord({{"direct_link", backend->url("/download/missing.exe").toStdString()}});
        if (how == "none") setRecord({{"direct_link", Json()}});
        if (how == "file") setRecord({{"direct_link", "file:///bin/sh"}});
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        QTRY_VERIFY_WITH_TIMEOUT(up().downloadFailed(), kLong);
        QVERIFY(!up().downloading());
        QVERIFY(!up().downloaded());
        QCOMPARE(up().downloadButtonKey(), QStringLiteral("click_to_update"));
        QTRY_VERIFY(shown("upgradeFailure"));
        QCOMPARE(installerFiles(), QStringList());
        QVERIFY(shell->opened.isEmpty());
        up().cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
    }

    // The shell's answer of 32 or less is a failure: the client stays, and a press asks again.
    void shellFailureIsShown() {
        // Handle 2 is at most 32, so the start of the installer counts as failed, while the file
        // stays downloaded.
        shell->setHandle(2);
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        QTRY_COMPARE_WITH_TIMEOUT(shell->opened.size(), 1, kLong);
        QTRY_VERIFY(up().installFailed());
        QCOMPARE(up().failureKey(), QStringLiteral("update_install_failed"));
        QCOMPARE(up().downloadButtonKey(), QStringLiteral("click_to_install"));
        QTRY_VERIFY(shown("upgradeFailure"));
        QCOMPARE(quits, 0);
        // With a success handle, the next press reopens the same file without a new request: two
        // opens of one path, one download, then the quit.
        shell->setHandle(42);
        up().startUpgradeDownload();
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kLong);
        QCOMPARE(shell->opened.size(), 2);
        QCOMPARE(shell->opened[0], shell->opened[1]);
        QCOMPARE(downloadRequests(), 1);
    }

    // A record that came over plain http from another computer: its installer is never run from
    // here; the press opens its address in the browser instead.
    void plainHttpRecordIsOnlyALink() {
        // Only the client's endpoint is changed to a plain http address; the record itself is
        // unchanged.
        client->setEndpoint({QStringLiteral("http://api.kivo.test/default/kivoapi"), {}, {}});
        auto result = openDialog();
        QVERIFY(up().dialogOpen());
        up().startUpgradeDownload();
        // The press hands the direct link to the launcher. A short wait then confirms that no
        // download request was made and no installer opened.
        QTRY_COMPARE_WITH_TIMEOUT(launcher->launched.size(), 1, kLong);
        QCOMPARE(launcher->launched.front().url.toString(),
                 backend->url(QStringLiteral("/download/") + kFile));
        QVERIFY(!up().downloading());
        QTest::qWait(200);
        QCOMPARE(downloadRequests(), 0);
        QVERIFY(shell->opened.isEmpty());
        up().cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), kLong);
    }

    // The downloader on its own: the digest as the bytes came, and nothing left after a cancel or
    // when the downloader goes mid-transfer.
    void downloaderLeavesNothingBehind() {
        // 300000 bytes in 8192-byte chunks 30 ms apart keeps each transfer running long enough to
        // act on it midway.
        setDownload(300000, 8192, 30);
        const QString folder = dataDir->file(QStringLiteral("dl"));
        auto folderFiles = [&] { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); };
        {
            BackgroundDownloader downloader;
            auto task = downloader.download(QUrl(backend->url(QStringLiteral("/download/") + kFile)), folder,
                                            QStringLiteral("f-XXXXXX.exe"));
            QSignalSpy progress(task.get(), &DownloadTask::progress);
            QSignalSpy finished(task.get(), &DownloadTask::finished);
            // After a cancel during the transfer, the file goes, no further progress arrives
            // within 300 ms, and the task never reports finished.
            QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 0, kLong);
            task->cancel();
            QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), QStringList(), kLong);
            const auto before = progress.size();
            QTest::qWait(300);
            QCOMPARE(progress.size(), before);
            QCOMPARE(finished.size(), 0);

            auto second = downloader.download(QUrl(backend->url(QStringLiteral("/download/") + kFile)),
                                              folder, QStringLiteral("f-XXXXXX.exe"));
            QSignalSpy secondProgress(second.get(), &DownloadTask::progress);
            QTRY_VERIFY_WITH_TIMEOUT(secondProgress.size() > 0, kLong);
            // The task is released from its owner and queued for deletion. The downloader is
            // destroyed at the end of this block while the transfer still runs, and the folder
            // must still end up empty.
            second.release()->deleteLater(); // the downloader goes while this one runs
        }
        QCOMPARE(folderFiles(), QStringList());

        // With 65536-byte chunks and no delay, the transfer runs straight to its end.
        setDownload(300000, 65536, 0);
        BackgroundDownloader downloader;
        auto task = downloader.download(QUrl(backend->url(QStringLiteral("/download/") + kFile)), folder,
                                        QStringLiteral("f-XXXXXX.exe"));
        QSignalSpy finished(task.get(), &DownloadTask::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLong);
        const QString path = finished.front().at(0).toString();
        // finished carries the saved path and the hex digest of the bytes as they arrived, which
        // must equal the digest computed here from the same bytes.
        QCOMPARE(finished.front().at(1).toByteArray(), sha256Hex(servedBytes(300000)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), servedBytes(300000));
#ifdef Q_OS_UNIX
        // The saved file grants no read or write permission to its group or to others.
        QCOMPARE(file.permissions() &
                     (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
                 QFileDevice::Permissions());
#endif
    }

    // A cancel that comes after the transfer ended but before its end reached this thread: the
    // whole file was never handed over, so it goes too. The window is held open by keeping this
    // thread away from its events until the file is whole on disk.
    void cancelAfterTheLastByteLeavesNothing() {
        // A 4096-byte file fits in one 65536-byte chunk, so it is whole on disk after a single
        // write.
        setDownload(4096, 65536, 0);
        const QString folder = dataDir->file(QStringLiteral("late"));
        auto folderFiles = [&] { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); };
        BackgroundDownloader downloader;
        auto task = downloader.download(QUrl(backend->url(QStringLiteral("/download/") + kFile)), folder,
                                        QStringLiteral("f-XXXXXX.exe"));
        QSignalSpy finished(task.get(), &DownloadTask::finished);
        QSignalSpy failed(task.get(), &DownloadTask::failed);
        // No event of this thread runs in here: the worker's end waits in the queue.
        QDeadlineTimer limit(kLong);
        // True once the folder holds exactly one file of the full 4096 bytes.
        const auto whole = [&] {
            const QStringList files = folderFiles();
            return files.size() == 1 && QFileInfo(QDir(folder).filePath(files.front())).size() == 4096;
        };
        // msleep blocks this thread without running its events, so the worker's completion stays
        // queued while the file is checked. The loop gives up when kLong has passed.
        while (!whole() && !limit.hasExpired())
            QThread::msleep(5);
        QVERIFY(whole());
        QThread::msleep(300); // past the worker's flush, close and end
        // This cancel is issued before the queued completion is handled. When QTRY then runs
        // events, the file must be deleted and neither finished nor failed may be emitted.
        task->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), QStringList(), kLong);
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(failed.size(), 0);
    }

    // Unit rules of the record.
    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // 2: none
        // "0.0.9" joins to 009, which equals 9, so leading zeros do not count.
        QTest::newRow("leading zeros") << "0.0.9"
                                       << "9" << 0;
        // Both join to the same twenty digits, so the result is equal without any overflow.
        QTest::newRow("equal long") << "12345678901234567890"
                                    << "1234567890.1234567890" << 0;
        // Dots alone, an empty string and a trailing space are not versions, so no order is
        // returned.
        QTest::newRow("dots only") << "..."
                                   << "1" << 2;
        QTest::newRow("empty") << ""
                               << "1" << 2;
        QTest::newRow("spaces") << "1.0 "
                                << "1" << 2;
        // 105 against 110 gives older.
        QTest::newRow("older") << "1.0.5"
                               << "1.1.0" << -1;
        // 105 against 11 gives newer, although the second version has fewer parts.
        QTest::newRow("fewer digits, yet newer") << "1.0.5"
                                                 << "1.1" << 1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // The name is qualified because, inside the class, an unqualified call would find this
        // test method of the same name.
        const auto got = kivo::compareVersions(a, b);
        // value_or(2) maps a failed comparison to the row's 2; otherwise -1, 0 or 1 give the
        // order.
        QCOMPARE(got.value_or(2), order);
    }
};

QTEST_MAIN(TestUpgrade)
#include "test_upgrade.moc"
