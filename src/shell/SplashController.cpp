/*
 * Runs the start page's checks and its page-level actions. onStart spawns runStartupChecks, which
 * awaits each step in order: clock repair, clock check, API discovery, app config, upgrade and
 * emergency notice. Any step the services leave empty gets a default from stepsToRun. It then
 * tries auto-login and offers the terms. The running_ and closed_ flags govern its lifetime: a
 * page closed mid-check keeps the controller alive until finishChecks deletes it.
 * ShellPages::forRoute maps a route to its controller.
 */
#include "shell/SplashController.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ApiDiscovery.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "engine/ClockRepair.h"
#include "engine/GeoDatabase.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"
#include "shell/SplashDialogs.h"
#include "shell/Translations.h"
#include "shell/UpgradeCheck.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"

#include <QDir>
#include <QQmlEngine>
#include <QUrl>

namespace kivo {
namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Without the start-up's upgrade offer (the checks run alone, as in tests): the record is asked
// for, and there is no upgrade.
QCoro::Task<bool> fetchUpgradeWithoutDialog(AppInfoApi api) {
    // Failures are only logged, and the answer is always false, so this path never reports a
    // forced upgrade.
    try {
        co_await api.fetchUpgradeInfo();
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("升级检查失败: ") + what(e), lcShell());
    }
    co_return false;
}

QCoro::Task<QString> officialWebsiteFrom(const Json& shareData, QString configured) {
    // Falls back to the configured site in several cases: shareData is not an object, lacks a
    // string latest_download_page, or holds an empty or non-web value. For example,
    // {"latest_download_page": 7} returns the configured site.
    const auto it = shareData.is_object() ? shareData.find("latest_download_page") : shareData.end();
    if (it == shareData.end() || !it->is_string()) co_return configured;
    const QString page = QString::fromStdString(it->get<std::string>());
    if (page.isEmpty()) co_return configured;
    if (!isWebAddress(page)) {
        logError(QStringLiteral("官网地址不是网页地址, 使用默认官网"), lcShell());
        co_return configured;
    }
    try {
        // A failed save is logged, but the fetched page is still returned.
        co_await setStringPreference(pref::LATEST_OFFICIAL_WEBSITE, page);
    } catch (const std::exception& e) {
        logError(QStringLiteral("保存官网地址失败: ") + what(e), lcShell());
    }
    co_return page;
}

// The emergency notice's text in the platform's language; none when it is not to be shown. A `show`
// that is not a boolean, or a missing text, is an error.
std::optional<QString> emergencyNoticeText(const Json& notice, const Translations& translations) {
    if (!notice.is_object()) return std::nullopt;
    const auto show = notice.find("show");
    if (show == notice.end()) return std::nullopt;
    if (!show->is_boolean()) throw std::runtime_error("emergency notice: show is not a boolean");
    if (!show->get<bool>()) return std::nullopt;
    // Any code containing "zh" selects Chinese: "zh-CN" reads content_zh, while "en-US" reads
    // content_en.
    const bool chinese = translations.firstPreferredLanguageCode().contains(QLatin1String("zh"));
    const auto text = notice.find(chinese ? "content_zh" : "content_en");
    if (text == notice.end() || !text->is_string())
        throw std::runtime_error("emergency notice: no text for the language");
    return QString::fromStdString(text->get<std::string>());
}

} // namespace

QCoro::Task<QString> fetchOfficialWebsite(ApiClient& client) {
    Json share;
    try {
        share = co_await AccountApi(&client).fetchShareData();
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("分享数据获取失败: ") + what(e), lcShell());
        // Without share data the configured site is returned and no preference is written.
        co_return client.settings().officialSite;
    }
    co_return co_await officialWebsiteFrom(share, client.settings().officialSite);
}

// ---- SplashController ----

SplashController* SplashController::forPage(Services services) {
    // A later call returns the existing controller and ignores its services argument, so a second
    // start page shares checks already running.
    if (auto* existing = registry().find<SplashController>()) return existing;
    // Not owned by the registry: removing it with the page must not end the checks it runs.
    return registry().putShared(new SplashController(services));
}

QObject* ShellPages::forRoute(const QString& route) {
    QObject* controller = nullptr;
    if (route == QLatin1String("/"))
        controller = SplashController::forPage(splash_);
    else if (route == QLatin1String("/fullapp") && frames_)
        controller = frames_->begin();
    // Routes other than "/" and "/fullapp", or "/fullapp" without frames_, get no controller and
    // bind nothing.
    if (!controller) return nullptr;
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // Binds under the registry's key for the controller's class to whatever route is on top now,
    // so the controller is removed from the registry when that route leaves the record.
    splash_.router.bindController(QString::fromLatin1(ControllerRegistry::keyOf(*controller->metaObject())));
    return controller;
}

void SplashController::setBusy(bool v) {
    if (busy_ == v) return;
    busy_ = v;
    emit busyChanged();
}

void SplashController::setUpdatingIpDatabase(bool v) {
    if (updatingIpDatabase_ == v) return;
    updatingIpDatabase_ = v;
    emit updatingIpDatabaseChanged();
}

void SplashController::setSiteLinkBusy(bool v) {
    if (siteLinkBusy_ == v) return;
    siteLinkBusy_ = v;
    emit siteLinkBusyChanged();
}

void SplashController::onStart() {
    spawn(runStartupChecks(), QStringLiteral("启动检查"));
}

void SplashController::onClose() {
    closed_ = true;
    // While checks run, deletion waits for finishChecks, because the running coroutine still needs
    // this object.
    if (!running_) deleteLater();
}

void SplashController::finishChecks() {
    running_ = false;
    emit checksFinished();
    if (closed_) deleteLater();
}

StartupCheckSteps SplashController::stepsToRun() const {
    StartupCheckSteps steps = services_.steps;
    ApiClient* client = &services_.client;
    const QStringList servers = client->settings().ntpServers;
    // Steps supplied in the services are kept as given; only empty ones get defaults. The NTP
    // server list is copied into the lambdas.
    if (!steps.repairClock) steps.repairClock = [servers] { return repairSystemClock(servers); };
    if (!steps.checkClock) {
        SplashDialogs* dialogs = &services_.dialogs;
        steps.checkClock = [servers, dialogs] {
            return checkClockAndWarn(servers, [dialogs] { return dialogs->showTimeSyncAlert(); });
        };
    }
    if (!steps.discoverApiAddress)
        steps.discoverApiAddress = [client]() -> QCoro::Task<> { co_await discoverApiAddress(*client); };
    if (!steps.checkForUpgrade)
        steps.checkForUpgrade = [client] { return fetchUpgradeWithoutDialog(AppInfoApi(client)); };
    if (!steps.fetchEmergencyNotice)
        steps.fetchEmergencyNotice = [client] { return AppInfoApi(client).fetchEmergencyNotice(); };
    return steps;
}

QCoro::Task<> SplashController::runStartupChecks() {
    // A second start while checks run does nothing; running_ is cleared in finishChecks, so a
    // later start runs the checks again.
    if (running_) co_return;
    running_ = true;
    const StartupCheckSteps steps = stepsToRun();
    setBusy(true);
    try {
        // A throw anywhere in this block skips its remaining steps (config, geo update), but not
        // the upgrade and notice checks below.
        co_await steps.repairClock();
        co_await steps.checkClock();
        co_await steps.discoverApiAddress();
        setUpdatingIpDatabase(true);
        const AppConfig config = co_await AppConfigApi(&services_.client).fetchAppConfig();
        if (AppController* app = services_.controllers.app) app->setAppConfig(config);
        spawn(updateGeoIpDatabase(services_.controllers.app), QStringLiteral("更新地理数据库"));
        setUpdatingIpDatabase(false);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("启动检查中断: ") + what(e), lcShell());
    }
    // Repeated outside the try so the flag also clears when fetchAppConfig throws after the flag
    // was set.
    setUpdatingIpDatabase(false);

    bool forced = false;
    try {
        forced = co_await steps.checkForUpgrade();
    } catch (const std::exception& e) {
        logError(QStringLiteral("升级检查失败: ") + what(e), lcShell());
    }
    // Auto-login and the terms offer are skipped.
    if (forced) {
        // The page stays busy under the upgrade dialog.
        finishChecks();
        co_return;
    }

    try {
        const Json notice = co_await steps.fetchEmergencyNotice();
        // A malformed notice throws inside emergencyNoticeText and is only logged, so start-up
        // goes on to sign-in as if there were no notice.
        if (const auto text = emergencyNoticeText(notice, services_.translations)) {
            co_await services_.dialogs.showEmergencyNoticeDialog(*text);
            // The service is not to be used: the page stays busy and never offers sign-in.
            finishChecks();
            co_return;
        }
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("紧急通知不显示: ") + what(e), lcShell());
    }

    spawn(fetchOfficialWebsite(services_.client), QStringLiteral("获取官网地址"));
    // Awaited while the page is still busy; on success it replaces the whole stack with
    // "/fullapp".
    co_await autoLogin();
    setBusy(false);
    // The terms are offered unless the stored preference is true; a missing value counts as not
    // agreed.
    if (!prefBool(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE).value_or(false))
        services_.dialogs.showTermsDialog();
    finishChecks();
}

QCoro::Task<> SplashController::autoLogin() {
    std::optional<QString> token, authData;
    try {
        token = co_await getStringPreference(pref::token);
        authData = co_await getStringPreference(pref::auth_data);
    } catch (const std::exception& e) {
        logError(QStringLiteral("读取登录信息失败: ") + what(e), lcShell());
        co_return;
    }
    // Both the token and the auth data must be non-empty; otherwise the route record is left as it
    // is.
    if (token.value_or(QString()).isEmpty() || authData.value_or(QString()).isEmpty()) co_return;
    services_.router.replaceAll(QStringLiteral("/fullapp"));
}

QCoro::Task<QString> SplashController::loadOfficialWebsite() {
    setSiteLinkBusy(true);
    // The QPointers cover deletion of this controller or of the user controller during the awaits;
    // with no user controller the share fetch is skipped.
    QPointer<SplashController> self(this);
    QPointer<UserController> user = services_.controllers.user;
    Json share;
    try {
        if (user) share = co_await user->loadShareData();
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("分享数据获取失败: ") + what(e), lcShell());
    }
    const QString site = co_await officialWebsiteFrom(share, services_.client.settings().officialSite);
    if (self) self->setSiteLinkBusy(false);
    co_return site;
}

QCoro::Task<> SplashController::openOfficialWebsiteTask() {
    const QString site = co_await loadOfficialWebsite();
    co_await services_.openUrl.openExternalUrl(site, LaunchMode::ExternalApplication);
}

void SplashController::openOfficialWebsite() {
    // Ignored while a lookup is in progress, so repeated clicks open the site once.
    if (siteLinkBusy_) return;
    spawn(openOfficialWebsiteTask(), QStringLiteral("打开官网"));
}

void SplashController::openGuestSupportChat() {
    services_.openUrl.open(supportChatUrl(services_.client.settings(), std::nullopt));
}

void SplashController::showSnackText(const QVariant& routeArguments) {
    const QVariant snack = routeArguments.toMap().value(QStringLiteral("snackText"));
    // Only a non-empty string under snackText is shown; {snackText: 5} and {snackText: ""} both
    // show nothing.
    if (snack.typeId() != QMetaType::QString) return;
    const QString text = snack.toString();
    if (!text.isEmpty()) showError(text);
}

} // namespace kivo
