// The splash page's start-up checks against the dev backend, a time server of the test's own and
// the fake Windows commands: their order, what stops them, what runs on without being awaited,
// the automatic sign-in, the dialogs and the official-site lookup.
#include "CoreTestKit.h"
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "platform/UrlLauncher.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/SplashController.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "shell/UpgradeController.h"
#include "shell/kit/OpenUrl.h"
#include "support/DevBackend.h"
#include "support/FlowKit.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

// Qt Test cases for the splash page's checks. initTestCase starts one DevBackend and builds the
// services, the client and the app controllers that every case shares. init gives each case its
// own data directory, time server, command log and dialog watcher. cleanup undoes that state so
// one case's dialogs, scripts and stored data do not reach the next.
class SplashTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AppServices> services_;
    // A client separate from the one inside services_, built from the same dev backend settings;
    // init points it at each case's time server, and the splash controller and the upgrade step
    // are given it.
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<TestDataDir> data_;
    // Records what services_->messages shows; the assertions compare its entries against
    // MessageLog::red texts.
    std::unique_ptr<MessageLog> messages_;
    std::unique_ptr<TestNavigator> navigator_;
    // Each case sets its offset and answerDelayMs before calling runChecks.
    std::unique_ptr<NtpServer> ntp_;
    std::unique_ptr<QObject> dialogHost_;
    // Path of the log the fake Windows commands append to; it is read back with
    // readFakeWindowsLog.
    QString commandLog_;
    QStringList events_; // dialogs as they open, in order
    // A QPointer, so a case can see the controller being destroyed: it reads as null afterwards,
    // which checksRunInOrder expects once the checks have ended.
    QPointer<SplashController> controller_;
    // Built and registered once for the whole run; the upgrade step is given its app member.
    AppControllers controllers_;
    // The steps the page's controller is given; empty ones run the built-in step.
    StartupCheckSteps steps_;

    // The routes the requests reached, in order, without the discovery's probes.
    QStringList requests() {
        // A log of hello, appConfig, hello, upgrade becomes appConfig, upgrade. The path is read
        // from the "call" object when an entry has one, and from the entry itself otherwise.
        QStringList out;
        for (const Json& e : backend_->requestLog()) {
            const std::string path = e.contains("call") ? e["call"].value("path", "") : e.value("path", "");
            if (path != "/api/v1/hello") out << QString::fromStdString(path);
        }
        return out;
    }
    // Counts over the filtered list, so it is 0 for a path never requested and also for the hello
    // probe.
    int count(const QString& path) { return int(requests().count(path)); }
    // The automatic sign-in reads these two preferences; the automaticSignIn rows show that only a
    // non-empty token together with non-empty auth_data leads to /fullapp.
    void storeSignIn(const QString& token, const QString& authData) {
        runTask([&]() -> QCoro::Task<> {
            co_await setStringPreference(keyName(pref::token), token);
            co_await setStringPreference(keyName(pref::auth_data), authData);
        });
    }
    // With consent stored, the terms dialog stays closed, as
    // stalledBackgroundCallsDoNotDelayTheButtons checks; checksRunInOrder leaves it out and sees
    // the dialog open.
    void agreeToTerms() {
        runTask([]() -> QCoro::Task<> {
            co_await setPreference(keyName(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE), true);
        });
    }
    // Starts the checks as the page does (the controller goes with the page's route) and waits
    // until they have ended, and for the official-site lookup they started, so that it cannot
    // write into the next case's store.
    void runChecks(bool waitForSiteLookup = true) {
        // forPage hands back the controller the page already has, if there is one, as
        // oneControllerPerPage shows.
        controller_ = SplashController::forPage(splashServices());
        QVERIFY(controller_);
        // Binds the controller to the route by the name that cleanup later removes from the
        // registry.
        services_->router.bindController("SplashController");
        // The controller may already be gone once the checks end after a sign-in, so a null
        // pointer also ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!controller_ || !controller_->checksRunning(), 20000);
        // The site lookup is waited for only when the notice call was made once and no notice text
        // was shown. A shown notice or a forced upgrade stops the checks before the share call, so
        // no lookup follows.
        if (waitForSiteLookup && count("/api/v1/emergencyNotice") == 1 &&
            !dialogs().emergencyNoticeText().size())
            waitForSiteLookup_();
    }
    void waitForSiteLookup_() {
        // The lookup counts as finished once the latest official site preference exists, so this
        // waits up to 10 s for it to be written.
        QTRY_VERIFY_WITH_TIMEOUT(prefString(keyName(pref::LATEST_OFFICIAL_WEBSITE)).has_value(), 10000);
    }
    // Each call passes the current steps_, so a case must set its steps before it creates a
    // controller.
    SplashController::Services splashServices() {
        return {services_->splashDialogs,
                services_->openUrl,
                services_->translations,
                services_->router,
                *client_,
                controllers_,
                steps_};
    }
    SplashDialogs& dialogs() { return services_->splashDialogs; }

private slots:
    void initTestCase() {
        // One backend serves every case, started from the dev settings and the demo data.
        backend_ = std::make_unique<DevBackend>(devSettingsPath(), demoDataPath());
        QVERIFY(backend_->isRunning());
        services_ = std::make_unique<AppServices>(devBackendSettings(*backend_));
        registry().putShared<Router>(&services_->router);
        // Its settings are replaced in init for each case, with that case's time server.
        client_ = std::make_unique<ApiClient>(devBackendSettings(*backend_));
        // Registering the set is what lets the cases read the shared AppController through
        // registry().find.
        controllers_ = constructAppControllerSet(*client_);
        registerAppControllerSet(registry(), controllers_);
        // The assertions compare English texts; the emergencyNotice case switches the language and
        // sets it back.
        services_->translations.setPreferredLanguages(QStringList{"en-US"});
    }
    void init() {
        // Each case gets a new data directory, and the preference store is opened before any case
        // writes to it.
        data_ = std::make_unique<TestDataDir>();
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
        // A database in the core's home whose sum is not the configured one: the update downloads.
        QDir(data_->path()).mkpath("clash");
        QFile db(data_->file("clash/Country.mmdb"));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("an older database");
        db.close();
        commandLog_ = data_->file("fakewin.log");
        useFakeWindowsCommands(commandLog_);

        // The app configuration sends the geo download to the backend's own route, so the download
        // shows up in the request log and can be scripted there.
        backend_->setData("/appConfig/country_mmdb_url", backend_->url("/geo/Country.mmdb").toStdString());
        ntp_ = std::make_unique<NtpServer>();
        // The settings are rebuilt from the backend for each case, so only this case's time server
        // is queried.
        InstallSettings settings = devBackendSettings(*backend_);
        settings.ntpServers = {ntp_->address()};
        client_->setSettings(settings);
        client_->resetEndpoint();

        messages_ = std::make_unique<MessageLog>(services_->messages);
        navigator_ = std::make_unique<TestNavigator>(services_->router);
        services_->router.replaceAll("/");
        dialogHost_ = std::make_unique<QObject>();
        dialogs().attachHost(dialogHost_.get());
        events_.clear();
        // The dialogs the checks await are closed as soon as they open, as a user would.
        connect(&dialogs(), &SplashDialogs::changed, this, [this] {
            if (dialogs().timeSyncAlertOpen()) {
                // Records whether any fake command had run before the alert opened: "the" when the
                // log has entries, "no" when it is empty.
                events_ << QStringLiteral("time sync alert after %1 commands")
                               .arg(readFakeWindowsLog(commandLog_).size() > 0 ? "the" : "no");
                // Every request, the discovery's probes too: nothing reaches the backend before
                // the clock check.
                events_ << QStringLiteral("requests before it: %1").arg(backend_->requestLog().size());
                // Queued, so the alert closes on a later turn of the event loop and not inside the
                // changed signal's own emission.
                QMetaObject::invokeMethod(&dialogs(), &SplashDialogs::closeTimeSyncAlert,
                                          Qt::QueuedConnection);
            }
            if (dialogs().emergencyNoticeOpen()) {
                events_ << QStringLiteral("emergency notice: ") + dialogs().emergencyNoticeText();
                QMetaObject::invokeMethod(&dialogs(), &SplashDialogs::closeEmergencyNotice,
                                          Qt::QueuedConnection);
            }
        });
        // Empty steps mean each check runs its built-in step again.
        steps_ = {};
        // The cases count requests against the backend from this reset onward, for example exactly
        // one upgrade call.
        backend_->reset();
        // Time-outs shrink a hundredfold: a 25 s time-out lasts 0.25 s, which is the quarter
        // second the stalled-calls case waits out.
        Clock::setTimeScale(0.01);
    }
    void cleanup() {
        // Full speed is restored first, so the teardown below runs at normal timing.
        Clock::setTimeScale(1.0);
        // Without this, init would add one more watcher in every case and each dialog would be
        // recorded more than once.
        disconnect(&dialogs(), nullptr, this, nullptr);
        dialogs().closeAll();
        dialogs().attachHost(nullptr);
        steps_ = {};
        registry().removeByName("SplashController");
        // The emergencyNotice rows overwrite this data; the hidden notice is put back for the
        // cases that follow.
        backend_->setData("/emergencyNotice",
                          Json{{"show", false},
                               {"content_en", "The service is under emergency maintenance."},
                               {"content_zh", "服务正在紧急维护中。"}});
        // Releases requests left hanging by scripted stalls, such as the geo and share calls in
        // the stalled-calls case.
        backend_->releaseHanging();
        navigator_.reset();
        messages_.reset();
        ntp_.reset();
        data_.reset();
    }
    void cleanupTestCase() { backend_.reset(); }

    // Repair, check, discovery, app configuration, geo start, upgrade, emergency notice, share,
    // automatic sign-in; the terms dialog still opens over the tab frame.
    void checksRunInOrder() {
        // 120,000 ms is two minutes: enough skew to make the clock repair run.
        ntp_->offset = [] { return qint64(120'000); }; // two minutes off: the repair runs
        // Answers as late as a busy machine gives them; the scaled query time-out still hears them.
        ntp_->answerDelayMs = 60;
        storeSignIn("demo-token-0001", "demo-auth-0001");
        QStringList requestsAtSignIn;
        // Takes a snapshot of the requests made up to the moment the sign-in replaces the route
        // with /fullapp.
        connect(&services_->router, &Router::currentChanged, this, [&] {
            if (services_->router.current() == "/fullapp") requestsAtSignIn = requests();
        });
        runChecks();
        // Disconnected before requestsAtSignIn, which the lambda holds by reference, goes out of
        // scope.
        disconnect(&services_->router, &Router::currentChanged, this, nullptr);

        // The repair's rounds ran through the shell before the alert, and nothing was asked of the
        // backend before it.
        QCOMPARE(events_, QStringList({"time sync alert after the commands", "requests before it: 0"}));
        const Json commands = readFakeWindowsLog(commandLog_);
        int resyncs = 0;
        // Counts only the w32tm calls whose first argument is /resync.
        for (const Json& c : commands)
            if (c["cmd"] == "w32tm" && !c["args"].empty() && c["args"][0] == "/resync") ++resyncs;
        // Three repair rounds of three resyncs each give 9.
        QCOMPARE(resyncs, 9); // three rounds of three
        QVERIFY(messages_->messages().contains(MessageLog::red("fix_timezone_failed")));

        // The discovery's probes come first, then the awaited calls in order.
        const Json log = backend_->requestLog();
        QVERIFY(!log.empty());
        // The raw log starts with a discovery probe, which requests() leaves out.
        QCOMPARE(QString::fromStdString(log[0]["call"].value("path", "")), QStringLiteral("/api/v1/hello"));
        // These two calls are started and not awaited, so the test polls for them instead of
        // expecting them when the checks end.
        QTRY_COMPARE(count("/api/v1/share/data"), 1);
        QTRY_COMPARE(count("/geo/Country.mmdb"), 1);
        QStringList awaited = requests();
        awaited.removeAll("/geo/Country.mmdb"); // started, not awaited: it may arrive at any point after
        QCOMPARE(awaited, QStringList({"/api/v1/appConfig", "/api/v1/upgrade", "/api/v1/emergencyNotice",
                                       "/api/v1/share/data"}));
        // The geo download's address comes from the app configuration, so the download can only
        // start after that call.
        QVERIFY(requests().indexOf("/geo/Country.mmdb") > requests().indexOf("/api/v1/appConfig"));
        // The sign-in happens after the notice call and without any user info call before it.
        QVERIFY2(requestsAtSignIn.contains("/api/v1/emergencyNotice"),
                 qPrintable(requestsAtSignIn.join(',')));
        QVERIFY(!requestsAtSignIn.contains("/api/v1/user/info"));

        QCOMPARE(services_->router.stack(), QStringList{"/fullapp"});
        QVERIFY(dialogs().termsDialogOpen());
        // The app configuration has been stored in the shared AppController.
        QVERIFY(registry().find<AppController>()->appConfig().has_value());
        // The controller outlived its page's removal by the sign-in, and went when the checks ended.
        QTRY_VERIFY(!controller_);
    }

    // A geo download that never answers and a share call that stalls hold nothing up.
    void stalledBackgroundCallsDoNotDelayTheButtons() {
        ntp_->offset = [] { return qint64(0); };
        agreeToTerms();
        // Both calls are held open and never answered; cleanup releases them.
        backend_->script({{"path", "/geo/Country.mmdb"}, {"hang", true}});
        backend_->script({{"path", "/api/v1/share/data"}, {"hang", true}});
        // No lookup wait here: the share call hangs, so the site preference is never written.
        runChecks(false);
        // The page has left its busy state while both background calls are still open.
        QVERIFY(!controller_->busy());
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QVERIFY(!dialogs().termsDialogOpen());
        QVERIFY(events_.isEmpty());
        QTRY_COMPARE(count("/geo/Country.mmdb"), 1);
        QTRY_COMPARE(count("/api/v1/share/data"), 1);
        // Both give up by their own time-outs (a quarter of a second at this time scale) and store
        // nothing.
        QTest::qWait(1000);
        QVERIFY(!prefString(keyName(pref::LATEST_OFFICIAL_WEBSITE)));
        QVERIFY(!prefInt(keyName(pref::IP_DB_UPDATE_TIME)));
    }

    // A failed discovery ends the first block: no app configuration, the upgrade is still asked.
    void failedDiscoveryEndsTheFirstBlock() {
        agreeToTerms();
        // A discovery step that throws stands in for a discovery that cannot find an address.
        steps_.discoverApiAddress = []() -> QCoro::Task<> {
            throw std::runtime_error("no address");
            // Without a co_await or co_return, the lambda would not be a coroutine and could not
            // return a Task.
            co_return;
        };
        runChecks();
        QCOMPARE(count("/api/v1/appConfig"), 0);
        QCOMPARE(count("/api/v1/upgrade"), 1);
        QVERIFY(!controller_->busy());
        QVERIFY(!controller_->updatingIpDatabase());
    }

    // "updating_ip_databse" belongs to the app-configuration call only.
    void updatingLabelOnlyDuringTheAppConfiguration() {
        agreeToTerms();
        // Holds the app configuration for 300 ms, long enough to see the updating flag raised.
        backend_->script({{"path", "/api/v1/appConfig"}, {"delayMs", 300}});
        controller_ = SplashController::forPage(splashServices());
        // The controller is busy straight after creation, before any answer has arrived.
        QVERIFY(controller_->busy());
        QTRY_VERIFY_WITH_TIMEOUT(controller_->updatingIpDatabase(), 10000);
        // The upgrade call waits until the app configuration has answered.
        QCOMPARE(count("/api/v1/upgrade"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->checksRunning(), 20000);
        // The flag drops again once the app configuration has answered.
        QVERIFY(!controller_->updatingIpDatabase());
        waitForSiteLookup_();
    }

    void automaticSignIn_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("authData");
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("token, empty auth_data") << "t"
                                                << "" << QStringList{"/"};
        QTest::newRow("neither") << ""
                                 << "" << QStringList{"/"};
        QTest::newRow("both") << "t"
                              << "a" << QStringList{"/fullapp"};
    }
    void automaticSignIn() {
        QFETCH(QString, token);
        QFETCH(QString, authData);
        QFETCH(QStringList, routes);
        agreeToTerms();
        // The "neither" row writes nothing, so both preferences stay unset.
        if (!token.isEmpty() || !authData.isEmpty()) storeSignIn(token, authData);
        runChecks();
        QCOMPARE(services_->router.stack(), routes);
        // The controller may already be destroyed after a sign-in, which also passes.
        QVERIFY(!controller_ || !controller_->busy());
    }

    void emergencyNotice_data() {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("shown, English") << R"({"show":true,"content_en":"E","content_zh":"Z"})"
                                        << "en-US" << QStringList{"emergency notice: E"};
        QTest::newRow("shown, Chinese") << R"({"show":true,"content_en":"E","content_zh":"Z"})"
                                        << "zh-CN" << QStringList{"emergency notice: Z"};
        // The notice is shown only when show is the boolean true; the number 1 does not count.
        QTest::newRow("show is 1") << R"({"show":1,"content_en":"E"})"
                                   << "en-US" << QStringList{};
        // With no content for the preferred language, no notice is shown; the English row shows
        // that content_en goes with en-US.
        QTest::newRow("no text for the language") << R"({"show":true,"content_zh":"Z"})"
                                                  << "en-US" << QStringList{};
        QTest::newRow("off") << R"({"show":false,"content_en":"E"})"
                             << "en-US" << QStringList{};
    }
    void emergencyNotice() {
        QFETCH(QString, notice);
        QFETCH(QString, language);
        QFETCH(QStringList, events);
        // Reset to English before the comparisons, so a failing comparison cannot leave zh-CN in
        // place for later cases.
        services_->translations.setPreferredLanguages(QStringList{language});
        storeSignIn("demo-token-0001", "demo-auth-0001");
        // cleanup puts back the hidden notice this overwrites.
        backend_->setData("/emergencyNotice", Json::parse(notice.toStdString()));
        runChecks();
        services_->translations.setPreferredLanguages(QStringList{"en-US"});
        QCOMPARE(events_, events);
        if (!events.isEmpty()) {
            // The page stays busy on "loading" and never signs in or offers the buttons.
            QVERIFY(controller_->busy());
            QVERIFY(!controller_->updatingIpDatabase());
            QCOMPARE(services_->router.stack(), QStringList{"/"});
            QCOMPARE(count("/api/v1/share/data"), 0);
            QVERIFY(!dialogs().termsDialogOpen());
        } else {
            QCOMPARE(services_->router.stack(), QStringList{"/fullapp"});
        }
    }

    // A forced upgrade: no notice call, no sign-in, no consent dialog.
    void forcedUpgradeStopsTheChecks() {
        storeSignIn("demo-token-0001", "demo-auth-0001");
        // A step that returns true marks the upgrade as forced.
        steps_.checkForUpgrade = []() -> QCoro::Task<bool> { co_return true; };
        runChecks();
        QVERIFY(controller_->busy());
        QCOMPARE(count("/api/v1/emergencyNotice"), 0);
        QCOMPARE(services_->router.stack(), QStringList{"/"});
        QVERIFY(!dialogs().termsDialogOpen());
    }

    // The start-up's own upgrade step against a newer record: forced, the checks stop under the
    // dialog (busy, no notice, no sign-in, no consent); one that may wait goes on once postponed.
    void upgradeOfferInTheChecks_data() {
        QTest::addColumn<QString>("force");
        QTest::newRow("forced") << "1";
        QTest::newRow("postponed") << "0";
    }
    void upgradeOfferInTheChecks() {
        QFETCH(QString, force);
        storeSignIn("demo-token-0001", "demo-auth-0001");
        UpgradeController& upgrade = services_->upgrade;
        // 1.0.1 on the backend is newer than the 1.0.0 the step passes as the running version.
        backend_->setData("/upgrade/windows/version", "1.0.1");
        backend_->setData("/upgrade/windows/force_upgrade", force.toStdString());
        QObject dialogHost;
        upgrade.attachHost(&dialogHost);
        // Replaces the built-in step with the shared UpgradeController against the shared
        // AppController.
        steps_.checkForUpgrade = [this] {
            return services_->upgrade.checkForUpgrade(*client_, QStringLiteral("1.0.0"), controllers_.app);
        };
        controller_ = SplashController::forPage(splashServices());
        services_->router.bindController("SplashController");
        QTRY_VERIFY_WITH_TIMEOUT(upgrade.dialogOpen(), 20000);
        QVERIFY(controller_->busy());
        // A postponed offer closes on cancel and the checks go on; a forced one ignores it.
        upgrade.cancelUpgrade();
        if (force == "1") {
            QTest::qWait(200);
            // The 200 ms wait shows that cancel did not close a forced dialog.
            QVERIFY(upgrade.dialogOpen()); // no cancel: only the installer's start ends it
            QVERIFY(controller_->checksRunning());
            // Closing the dialog lets the checks end so the rest of the case can run.
            upgrade.closeDialog();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!controller_ || !controller_->checksRunning(), 20000);
        QVERIFY(registry().find<AppController>()->newVersionAvailable());
        if (force == "1") {
            QVERIFY(controller_->busy());
            QCOMPARE(count("/api/v1/emergencyNotice"), 0);
            QCOMPARE(services_->router.stack(), QStringList{"/"});
            QVERIFY(!dialogs().termsDialogOpen());
        } else {
            QCOMPARE(count("/api/v1/emergencyNotice"), 1);
            QCOMPARE(services_->router.stack(), QStringList{"/fullapp"});
            waitForSiteLookup_();
        }
        // The UpgradeController, the AppController and the backend are shared across cases, so
        // their upgrade state is put back.
        upgrade.attachHost(nullptr);
        registry().find<AppController>()->setNewVersionAvailable(false);
        backend_->setData("/upgrade/windows/version", "1.0.0");
        backend_->setData("/upgrade/windows/force_upgrade", "0");
    }

    // A rebuilt page gets the controller it had: the checks run once.
    void oneControllerPerPage() {
        agreeToTerms();
        controller_ = SplashController::forPage(splashServices());
        // A second call while the checks are still running returns the same controller.
        QCOMPARE(SplashController::forPage(splashServices()), controller_.data());
        QTRY_VERIFY_WITH_TIMEOUT(!controller_->checksRunning(), 20000);
        // It is still the same controller after the checks end, and the upgrade was asked only
        // once.
        QCOMPARE(SplashController::forPage(splashServices()), controller_.data());
        QCOMPARE(count("/api/v1/upgrade"), 1);
        waitForSiteLookup_();
    }

    void officialWebsite_data() {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("stored");
        // Only a non-empty web address is opened and stored; every other row falls back to the
        // configured site and stores nothing.
        QTest::newRow("download page") << R"({"latest_download_page":"https://www.kivo.test/dl"})"
                                       << "https://www.kivo.test/dl" << true;
        QTest::newRow("absent") << R"({"share_text":"x"})"
                                << "" << false;
        QTest::newRow("empty") << R"({"latest_download_page":""})"
                               << "" << false;
        QTest::newRow("not a web address") << R"j({"latest_download_page":"javascript:alert(1)"})j"
                                           << "" << false;
        QTest::newRow("file address") << R"({"latest_download_page":"file:///etc/passwd"})"
                                      << "" << false;
    }
    void officialWebsite() {
        QFETCH(QString, share);
        QFETCH(QString, site);
        QFETCH(bool, stored);
        // The address opened whenever the share data gives no usable one.
        const QString configured = client_->settings().officialSite;
        // The share route wraps the given object under "data".
        backend_->script(
            {{"path", "/api/v1/share/data"}, {"body", Json{{"data", Json::parse(share.toStdString())}}}});
        // install takes ownership; the raw pointer is kept only to read launched, and
        // install(nullptr) ends the case.
        auto* launcher = new RecordingUrlLauncher;
        UrlLauncher::install(std::unique_ptr<UrlLauncher>(launcher));
        // Built directly and deleted by the case, with no page and no route binding.
        auto* controller = new SplashController(splashServices());
        runTask([&]() -> QCoro::Task<> { co_await controller->openOfficialWebsiteTask(); });
        QVERIFY(!controller->siteLinkBusy());
        delete controller;
        QCOMPARE(launcher->launched.size(), 1);
        // The expected address is the row's site, or the configured one when the row's site is
        // empty.
        QCOMPARE(launcher->launched[0].url.toString(), site.isEmpty() ? configured : site);
        QCOMPARE(launcher->launched[0].mode, LaunchMode::ExternalApplication);
        QCOMPARE(prefString(keyName(pref::LATEST_OFFICIAL_WEBSITE)).value_or("(none)"),
                 stored ? site : "(none)");
        UrlLauncher::install(nullptr);
    }

    void officialWebsiteWhenTheShareCallFails() {
        // A 500 answer stands for a failed share call.
        backend_->script({{"path", "/api/v1/share/data"}, {"status", 500}, {"body", Json{{"message", "x"}}}});
        QString site;
        runTask([&]() -> QCoro::Task<> { site = co_await fetchOfficialWebsite(*client_); });
        // The configured site is returned and nothing is stored.
        QCOMPARE(site, client_->settings().officialSite);
        QVERIFY(!prefString(keyName(pref::LATEST_OFFICIAL_WEBSITE)));
    }

    void snackText_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("text") << QVariant(QVariantMap{{"snackText", "login_expired"}})
                              << QStringList{MessageLog::red("login_expired")};
        QTest::newRow("empty text") << QVariant(QVariantMap{{"snackText", ""}}) << QStringList{};
        // A snack text that is empty or not a string shows no message.
        QTest::newRow("not a text") << QVariant(QVariantMap{{"snackText", 5}}) << QStringList{};
        QTest::newRow("none") << QVariant(QVariantMap{}) << QStringList{};
    }
    void snackText() {
        QFETCH(QVariant, arguments);
        QFETCH(QStringList, messages);
        // Built on the stack, so it is destroyed when the case returns.
        SplashController controller(splashServices());
        controller.showSnackText(arguments);
        QCOMPARE(messages_->messages(), messages);
    }

    // The terms dialog: its links, escaped texts, and the consent.
    void termsDialog() {
        // The launcher reports an error for each launch, so the test can show that errors open no
        // dialog.
        auto* launcher = new RecordingUrlLauncher(LaunchResult::Error);
        UrlLauncher::install(std::unique_ptr<UrlLauncher>(launcher));
        dialogs().openTermsLink("terms");
        dialogs().openTermsLink("privacy");
        // Only "terms" and "privacy" lead anywhere: three calls give two launches.
        dialogs().openTermsLink("javascript:x");
        const QString site = client_->settings().officialSite;
        QCOMPARE(launcher->launched.size(), 2);
        // Each link is the configured site plus its page name.
        QCOMPARE(launcher->launched[0].url.toString(), site + "/terms_of_use.html");
        QCOMPARE(launcher->launched[1].url.toString(), site + "/privacy_policy.html");
        QVERIFY(!services_->openUrl.dialogOpen()); // errors are ignored
        UrlLauncher::install(nullptr);

        const QString text = dialogs().termsText();
        // The links in the text use the keys that openTermsLink accepts, with the untranslated
        // labels.
        QVERIFY(text.contains("<a href=\"terms\">terms_of_use</a>"));
        QVERIFY(text.contains("<a href=\"privacy\">privacy_policy</a>"));

        dialogs().showTermsDialog();
        // Accepting closes the dialog and stores the consent; the store is polled because the
        // write is not done at once.
        dialogs().acceptTerms();
        QVERIFY(!dialogs().termsDialogOpen());
        QTRY_COMPARE(prefBool(keyName(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE)).value_or(false), true);
    }
};

QTEST_MAIN(SplashTest)
#include "test_splash.moc"
