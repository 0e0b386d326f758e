#pragma once

#include "base/Json.h"
#include "data/BackendApi.h"
#include "data/Controller.h"
#include "shell/PageControllers.h"
#include "shell/RootRoutes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

namespace kivo {

class ApiClient;
class MainFrameStart;
class OpenUrl;
class Router;
class SplashDialogs;
class Translations;
class UserController;
struct AppControllers;

// Steps of the start-up checks that other areas own, and tests' replacements, handed to the splash
// page's controller: an empty one runs the built-in step. The start-up gives its upgrade offer as
// checkForUpgrade; without it the built-in one asks for the upgrade record and answers "no upgrade".
struct StartupCheckSteps {
    std::function<QCoro::Task<>()> repairClock;        // repairSystemClock
    std::function<QCoro::Task<>()> checkClock;         // checkClockAndWarn
    std::function<QCoro::Task<>()> discoverApiAddress; // discoverApiAddress
    // True for a forced upgrade, which ends the checks; the upgrade dialog is closed when it returns.
    std::function<QCoro::Task<bool>()> checkForUpgrade;
    // The emergency-notice record: `show`, `content_en`, `content_zh`.
    std::function<QCoro::Task<Json>()> fetchEmergencyNotice;
};

// The official site: the share data's `latest_download_page` when it is a web address (stored under
// LATEST_OFFICIAL_WEBSITE), else the installation's site. Never fails.
QCoro::Task<QString> fetchOfficialWebsite(ApiClient& client);

// The splash page's controller: runs the start-up checks once, when the page registers it. It lives
// on after its page until the checks have ended (the automatic sign-in replaces the page before the
// last steps), then deletes itself.
class SplashController : public Controller {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool updatingIpDatabase READ updatingIpDatabase NOTIFY updatingIpDatabaseChanged)
    Q_PROPERTY(bool siteLinkBusy READ siteLinkBusy NOTIFY siteLinkBusyChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY downloadChanged)
    Q_PROPERTY(bool downloadFailed READ downloadFailed NOTIFY downloadChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadChanged)
public:
    // The dialogs it shows, the links it opens, the language that picks the notice's text, the
    // routes it replaces, the client of the backend calls (and its installation settings: time
    // servers, official site), the app-wide controllers (filled before the page shows), the steps
    // other areas own.
    struct Services {
        SplashDialogs& dialogs;
        OpenUrl& openUrl;
        const Translations& translations;
        Router& router;
        ApiClient& client;
        const AppControllers& controllers;
        StartupCheckSteps steps;
    };

    explicit SplashController(Services services, QObject* parent = nullptr)
        : Controller(parent)
        , services_(services) {}

    // The page's controller: the registered one (a rebuilt page gets the same), else a new one,
    // registered now, which starts the checks.
    static SplashController* forPage(Services services);

    bool busy() const { return busy_; }
    bool updatingIpDatabase() const { return updatingIpDatabase_; }
    bool siteLinkBusy() const { return siteLinkBusy_; }
    bool downloading() const { return downloading_; }
    bool downloaded() const { return downloaded_; }
    bool downloadFailed() const { return downloadFailed_; }
    double downloadProgress() const { return downloadProgress_; }
    bool checksRunning() const { return running_; }

    // Starts runStartupChecks, not awaited.
    void onStart() override;
    // The page is gone: the controller goes too, once its checks have ended.
    void onClose() override;

    // Clock repair and check, address discovery, app configuration and the geo update (one guarded
    // block), upgrade, emergency notice, official site (not awaited), automatic sign-in, consent.
    // Never fails.
    QCoro::Task<> runStartupChecks();
    // With a stored `token` and `auth_data`, every route is replaced by "/fullapp".
    QCoro::Task<> autoLogin();
    // fetchOfficialWebsite through UserController's share data, with the site-link busy flag.
    QCoro::Task<QString> loadOfficialWebsite();
    QCoro::Task<> openOfficialWebsiteTask();

    // The page's actions.
    Q_INVOKABLE void openOfficialWebsite();
    Q_INVOKABLE void openGuestSupportChat();
    // After the first frame: a non-empty text under `snackText` of the route's arguments, in red.
    Q_INVOKABLE void showSnackText(const QVariant& routeArguments);

signals:
    void busyChanged();
    void updatingIpDatabaseChanged();
    void siteLinkBusyChanged();
    void downloadChanged();
    void checksFinished();

private:
    StartupCheckSteps stepsToRun() const;
    void setBusy(bool v);
    void setUpdatingIpDatabase(bool v);
    void setSiteLinkBusy(bool v);
    void finishChecks();

    bool busy_ = false;
    bool updatingIpDatabase_ = false;
    bool siteLinkBusy_ = false;
    bool downloading_ = false;
    bool downloaded_ = false;
    bool downloadFailed_ = false;
    double downloadProgress_ = 0.0;
    Services services_;
    bool running_ = false;
    bool closed_ = false;
};

// The shell's pages' wiring, made by the start-up and given to the QML engine: the controllers of
// the shell's own routes ("/" and "/fullapp"), which the composition root's factory takes from here
// and a host without the root gets alone; and the root route's hooks and controllers for the root
// view's observer (RootApp.qml), which finds them in its engine.
class ShellPages : public PageControllers {
    Q_OBJECT
public:
    explicit ShellPages(SplashController::Services splash, RootRouteHooks* rootRoutes = nullptr,
                        MainFrameStart* frames = nullptr, QObject* parent = nullptr)
        : PageControllers(parent)
        , splash_(splash)
        , rootRoutes_(rootRoutes)
        , frames_(frames) {}

    // "/": the registered splash controller, else one made now (a rebuilt start page gets the same
    // one, and the checks run once); "/fullapp": a new frame controller. Either is bound to the
    // route on top. Null for any other route and for the tabs.
    QObject* forRoute(const QString& route) override;
    QObject* forTab(int, QObject*) override { return nullptr; }

    RootRouteHooks* rootRouteHooks() const { return rootRoutes_; }
    // The app-wide controllers the splash page was given (filled by the time the root view builds).
    const AppControllers& controllers() const { return splash_.controllers; }

private:
    SplashController::Services splash_;
    RootRouteHooks* rootRoutes_;
    MainFrameStart* frames_;
};

} // namespace kivo
