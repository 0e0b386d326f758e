/*
 * Drives the profile page and supplies its link helpers. The controller re-emits rebuilt whenever
 * the user info, common config or subscription changes, so its text getters are read again, and
 * forwards the session state's signedOutChanged. onStart spawns loadProfileOnOpen, which awaits
 * refreshProfile: user info and common config are loaded, the traffic flag set, a connection
 * dropped when traffic is spent, the refresh time stored and a banned user signed out. Each
 * coroutine keeps a QPointer to its controller and checks it after waits, since the page can be
 * destroyed meanwhile.
 */
#include "account/ProfilePageController.h"

#include "account/ProfileTexts.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "data/SessionState.h"
#include "engine/Connection.h"
#include "shell/SplashController.h"
#include "shell/kit/SupportChat.h"

namespace kivo {

namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
// Spawned rather than awaited by refreshProfile, so storing the time never delays the page's
// loading state.
QCoro::Task<> storeRefreshTime() {
    co_await setPreference(pref::MY_REFRESH_TIME, Clock::nowMs());
}
} // namespace

ProfileLinks ProfileLinks::from(const InstallSettings& settings) {
    return {settings.officialSite, settings.twitterUrl, settings.supportChatUrl,
            settings.supportChatWebsiteId};
}

// Asks for a quick-login link, keeps it on the user controller (an empty link stored as none),
// takes the site from the callback or else the configured one, then moves the link onto that
// site's host. An exception, a destroyed controller or an unmovable link gives none; when the move
// fails the unmoved link stays stored.
QCoro::Task<std::optional<QString>>
resolveQuickLoginUrl(UserController& user, QString redirect,
                     std::function<QCoro::Task<QString>()> officialWebsite, QString configuredSite) {
    QPointer<UserController> self(&user);
    try {
        const QString link = co_await user.accountApi.fetchQuickLoginUrl(redirect);
        if (!self) co_return std::nullopt;
        self->setLastQuickLoginUrl(link.isEmpty() ? std::nullopt : std::optional<QString>(link));
        const QString site = officialWebsite ? co_await officialWebsite() : configuredSite;
        // The link is read back from the controller after the site wait, so an empty answer or a
        // controller gone meanwhile ends here.
        if (!self || !self->lastQuickLoginUrl()) co_return std::nullopt;
        std::optional<QString> moved = panelLinkOnSiteHost(*self->lastQuickLoginUrl(), site, configuredSite);
        if (!moved) {
            logInfo(QStringLiteral("快捷登录链接无法解析"), lcData());
            co_return std::nullopt;
        }
        self->setLastQuickLoginUrl(moved);
        co_return moved;
    } catch (const std::exception& e) {
        // The error names the request, never the link.
        logInfo(QStringLiteral("快捷登录链接获取失败: ") + what(e), lcData());
    }
    co_return std::nullopt;
}

// Only the two chat fields of a blank InstallSettings are filled, for supportChatUrl; with no user
// info the e-mail passed is an empty string, while the guest variant below passes none.
QString supportChatAddress(const ProfileLinks& links, const UserController* user) {
    InstallSettings settings;
    settings.supportChatUrl = links.supportChatUrl;
    settings.supportChatWebsiteId = links.supportChatWebsiteId;
    const QString email = user && user->userInfo() ? user->userInfo()->email : QString();
    return supportChatUrl(settings, email);
}

QString guestSupportChatAddress(const ProfileLinks& links) {
    InstallSettings settings;
    settings.supportChatUrl = links.supportChatUrl;
    settings.supportChatWebsiteId = links.supportChatWebsiteId;
    return supportChatUrl(settings, std::nullopt);
}

ProfilePageController::ProfilePageController(Targets targets, SessionService& session, Connection& connection,
                                             QObject* parent)
    : Controller(parent)
    , t_(std::move(targets))
    , session_(session)
    , connection_(connection) {
    // Signals are connected only for the controllers given here.
    if (t_.user) {
        connect(t_.user, &UserController::userInfoChanged, this, &ProfilePageController::rebuilt);
        connect(t_.user, &UserController::commonConfigChanged, this, &ProfilePageController::rebuilt);
    }
    if (t_.subscribe)
        connect(t_.subscribe, &SubscribeController::subscriptionChanged, this,
                &ProfilePageController::rebuilt);
    connect(&sessionState(), &SessionState::signedOutChanged, this, &ProfilePageController::signedOutChanged);
}

bool ProfilePageController::signedOut() const {
    return sessionState().signedOut();
}

void ProfilePageController::onStart() {
    spawn(loadProfileOnOpen(), QStringLiteral("loadProfileOnOpen"));
}

// Loading is lowered and isFirstLoad_ cleared as soon as the first refresh ends; after
// kFirstLoadPause rebuilt is emitted once more so the texts are read again.
QCoro::Task<> ProfilePageController::loadProfileOnOpen() {
    QPointer<ProfilePageController> self(this);
    co_await refreshProfile(false);
    if (!self) co_return;
    setIsLoading(false);
    isFirstLoad_ = false;
    co_await Clock::sleepFor(kFirstLoadPause);
    if (self) emit rebuilt();
}

// force is false on opening and true for a manual refresh, and goes to both loads.
QCoro::Task<> ProfilePageController::refreshProfile(bool force) {
    QPointer<ProfilePageController> self(this);
    setIsLoading(true);
    try {
        if (t_.user) {
            co_await t_.user->loadUserInfo(force);
            if (t_.user) co_await t_.user->loadCommonConfig(force);
        }
        if (!self) co_return;
        const qint64 left = remainingTraffic(t_.user ? t_.user->userInfo() : std::nullopt,
                                             t_.subscribe ? t_.subscribe->subscription() : std::nullopt);
        HomeFlags* home = t_.home;
        // Traffic at zero or below clears the flag; only when the app is connected is a disconnect
        // started with the reason run_out_of_data and the message shown.
        if (left > 0) {
            if (home) home->setHasTrafficLeft(true);
        } else {
            if (home) home->setHasTrafficLeft(false);
            if (t_.app && t_.app->connected()) {
                connection_.startDisconnect(QStringLiteral("run_out_of_data"));
                showError(translate(QStringLiteral("run_out_of_data")));
            }
        }
    } catch (const std::exception& e) {
        // A failed load is only logged: loading is still lowered, the time stored and the banned
        // check run on whatever user info is held.
        logInfo(QStringLiteral("个人页刷新失败: ") + what(e), lcData());
    }
    if (!self) co_return;
    setIsLoading(false);
    spawn(storeRefreshTime(), QStringLiteral("MY_REFRESH_TIME"));

    // Only banned == 1 counts. The switch-off is awaited before the sign-out, which is spawned,
    // not awaited, with login_expired as its snack text, and skipped once signed out.
    if (t_.user && t_.user->userInfo() && t_.user->userInfo()->banned == 1) {
        // A switch under way is left alone; a connection is switched off, awaited.
        if (t_.app && t_.app->connected() && !(t_.home && t_.home->isSwitching())) {
            try {
                co_await connection_.toggleConnection();
            } catch (const std::exception& e) {
                logInfo(QStringLiteral("断开连接失败: ") + what(e), lcData());
            }
            if (!self) co_return;
        }
        if (!sessionState().signedOut())
            spawn(signOut({{QStringLiteral("snackText"), translate(QStringLiteral("login_expired"))}}),
                  QStringLiteral("signOut"));
    }
    if (self) setIsLoading(false);
}

QCoro::Task<> ProfilePageController::manualRefreshProfile() {
    QPointer<ProfilePageController> self(this);
    // Seconds since the last successful manual refresh; a tap 3 s after it is refused whenever
    // kManualRefreshIntervalMs is more than 3000. The timestamp is set only at the end, so a
    // refused tap does not restart the wait.
    const double seconds = double(Clock::nowMs() - lastManualRefreshMs_) / 1000.0;
    if (seconds < double(kManualRefreshIntervalMs) / 1000.0) {
        showError(translate(QStringLiteral("refresh_too_frequently")));
        co_return;
    }
    co_await refreshProfile(true);
    if (!self) co_return;
    // Also after loads that failed: refreshProfile swallows them.
    showSuccess(translate(QStringLiteral("refresh_success")));
    lastManualRefreshMs_ = Clock::nowMs();
}

QCoro::Task<> ProfilePageController::openPanelShortcut(QString redirect) {
    // A non-empty opening_ marks a shortcut in flight, so a second tap is dropped; without a user
    // controller nothing happens.
    if (!opening_.isEmpty() || !t_.user) co_return;
    QPointer<ProfilePageController> self(this);
    setOpening(redirect);
    ApiClient& api = t_.api;
    const std::optional<QString> link = co_await resolveQuickLoginUrl(
        *t_.user, redirect, [&api] { return fetchOfficialWebsite(api); }, t_.links.officialSite);
    if (!self) co_return;
    // Cleared before the link is opened, so the opening step does not block further taps.
    setOpening({});
    if (!link) {
        showError(translate(QStringLiteral("load_failed")));
        co_return;
    }
    if (t_.openUrl) co_await t_.openUrl->openExternalUrl(*link);
}

QCoro::Task<> ProfilePageController::signOut(QVariantMap arguments) {
    // Checked here too, so a sign-out already done when the task runs is not repeated.
    if (sessionState().signedOut()) co_return;
    co_await session_.signOut(std::move(arguments));
}

void ProfilePageController::onRefreshTapped() {
    // A tap is ignored while loading; a pull below is not, and both still meet the interval check.
    if (isLoading_) return;
    spawn(manualRefreshProfile(), QStringLiteral("manualRefreshProfile"));
}

void ProfilePageController::onPulledToRefresh() {
    spawn(manualRefreshProfile(), QStringLiteral("manualRefreshProfile"));
}

void ProfilePageController::onShortcutTapped(const QString& redirect) {
    spawn(openPanelShortcut(redirect), QStringLiteral("openPanelShortcut"));
}

void ProfilePageController::onLogoutTapped() {
    if (sessionState().signedOut()) return;
    spawn(signOut({}), QStringLiteral("signOut"));
}

void ProfilePageController::openSupportChat() {
    if (t_.supportChat) t_.supportChat->open();
}

void ProfilePageController::openAboutLink(const QString& row) {
    if (!t_.openUrl) return;
    if (row == QLatin1String("terms_of_use")) {
        t_.openUrl->open(t_.links.officialSite + QStringLiteral("/terms_of_use.html"));
    } else if (row == QLatin1String("privacy_policy")) {
        t_.openUrl->open(t_.links.officialSite + QStringLiteral("/privacy_policy.html"));
    } else if (row == QLatin1String("official_website")) {
        // The stored latest site wins over the configured one unless it is absent or empty.
        const QString latest = prefString(pref::LATEST_OFFICIAL_WEBSITE).value_or(QString());
        t_.openUrl->open(latest.isEmpty() ? t_.links.officialSite : latest, true);
    } else if (row == QLatin1String("twitter")) {
        t_.openUrl->open(t_.links.twitterUrl, true);
    } else if (row == QLatin1String("telegram_group") && hasTelegramGroup()) {
        // hasTelegramGroup guarantees the user controller, its common config and the link exist
        // for this dereference; any other row opens nothing.
        t_.openUrl->open(*t_.user->commonConfig()->telegram_discuss_link);
    }
}

QString ProfilePageController::emailText() const {
    return t_.user && t_.user->userInfo() ? t_.user->userInfo()->email : QStringLiteral("--");
}

QString ProfilePageController::planText() const {
    if (!t_.subscribe || !t_.subscribe->subscription() || !t_.subscribe->subscription()->plan)
        return QStringLiteral("--");
    return t_.subscribe->subscription()->plan->name;
}

QString ProfilePageController::balanceText() const {
    const auto& info = t_.user ? t_.user->userInfo() : std::nullopt;
    return moneyText(info ? std::optional<qint64>(info->balance) : std::nullopt,
                     translate(QStringLiteral("money_unit")));
}

QString ProfilePageController::commissionText() const {
    const auto& info = t_.user ? t_.user->userInfo() : std::nullopt;
    return moneyText(info ? std::optional<qint64>(info->commission_balance) : std::nullopt,
                     translate(QStringLiteral("money_unit")), QStringLiteral(" "));
}

bool ProfilePageController::hasTelegramGroup() const {
    return t_.user && t_.user->commonConfig() && t_.user->commonConfig()->telegram_discuss_link.has_value();
}

void ProfilePageController::setIsLoading(bool v) {
    if (isLoading_ == v) return;
    isLoading_ = v;
    emit isLoadingChanged();
}

// The shortcut in flight is published through shortcutsChanged; an equal value emits nothing.
void ProfilePageController::setOpening(QString redirect) {
    if (opening_ == redirect) return;
    opening_ = std::move(redirect);
    emit shortcutsChanged();
}

} // namespace kivo
