// The home tab's presses: the manual refreshes, the node card, the header's buttons, the promotion
// link, the subscription card's buttons, the reset sheet and the TUN warning's second button.

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/CouponCode.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "screens/home/HomeCardStates.h"
#include "screens/home/HomeController.h"
#include "shell/QmlEngine.h"
#include "shell/Router.h"
#include "shell/kit/OpenUrl.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

namespace kivo {

namespace {
// Shows the translated text for the key as an error and nothing else.
void refuse(const char* key) {
    showError(translate(QString::fromLatin1(key)));
}
} // namespace

// ---- manual refresh

void HomeController::onHomeRefreshTapped() {
    // No isRefreshing check here; the minimum-interval check in manualRefresh still applies.
    spawn(manualRefresh(), QStringLiteral("onHomeRefreshTapped"));
}

void HomeController::onSubscriptionRefreshTapped() {
    if (flags_.isRefreshing()) return;
    spawn(manualRefresh(), QStringLiteral("onSubscriptionRefreshTapped"));
}

QCoro::Task<> HomeController::manualRefresh() {
    QPointer<HomeController> self(this);
    // Seconds since the last refresh, e.g. 30,000 ms elapsed gives 30.0. A stored time of 0 gives
    // a large value, so the first refresh passes.
    const double elapsed = double(Clock::nowMs() - flags_.lastRefreshMs()) / 1000.0;
    if (elapsed < kManualRefreshMinSeconds) {
        refuse("refresh_too_frequently");
        co_return;
    }
    // The indicator turns on before the await and stays on until the run ends.
    pullRefreshing_ = true;
    emit pullRefreshingChanged();
    try {
        if (hooks_.refreshAll) co_await hooks_.refreshAll(true, true);
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "the manual refresh failed:" << e.what();
    }
    // Success is shown even when the refresh threw, since the catch above swallowed it.
    if (!self) co_return;
    showSuccess(translate(QStringLiteral("refresh_success")));
    // Stamped after the run, so the next interval counts from its end.
    flags_.setLastRefreshMs(Clock::nowMs());
    pullRefreshing_ = false;
    emit pullRefreshingChanged();
}

// ---- node card

void HomeController::onSelectNodeTapped() {
    // A switch in progress is refused with its own message before the loading checks.
    if (flags_.isSwitching()) return refuse("refuse_reason_connecting");
    if (flags_.isCheckingServers() || flags_.isStarting()) return refuse("refuse_reason_loading");
    spawn(connection_.pages().switchTab(1), QStringLiteral("switchTab"));
}

void HomeController::onNodeCardTapped() {
    spawn(nodeCardTapped(), QStringLiteral("onNodeCardTapped"));
}

// Opens the nodes tab, then the panel of the selected group.
QCoro::Task<> HomeController::nodeCardTapped() {
    QPointer<HomeController> self(this);
    co_await connection_.pages().switchTab(1);
    if (!self || !alive()) co_return;
    const int group = t_.app ? t_.app->selectedGroupIndex() : 0;
    // Group 0, or no app at all, opens panel 1; any other group opens its own index.
    connection_.pages().openNodesPanel(group != 0 ? group : 1);
    connection_.pages().notifyNodesPage();
}

// ---- header

void HomeController::onInviteTapped() {
    if (flags_.inviteLoading()) return;
    spawn(inviteTapped(), QStringLiteral("onInviteTapped"));
}

QCoro::Task<> HomeController::inviteTapped() {
    QPointer<HomeController> self(this);
    bool known = false;
    try {
        // known stays false when the hook is absent or throws, and both cases end in the refusal
        // below.
        if (hooks_.ensureInviteCode) known = co_await hooks_.ensureInviteCode(this);
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "the invite code failed:" << e.what();
    }
    if (!self || !alive()) co_return;
    if (!known) co_return refuse("get_invite_code_failed");
    if (hooks_.showInviteShareSheet) hooks_.showInviteShareSheet(this);
}

void HomeController::openSupportChat() {
    if (hooks_.openSupportChat) hooks_.openSupportChat();
}

void HomeController::navigateToNotices() {
    // The start-up registers its router; push opens no second copy of the route on top.
    if (Router* router = registry().find<Router>()) router->push(QStringLiteral("/notification"));
}

void HomeController::showInviteDialog() {
    if (hooks_.showInviteDialog) hooks_.showInviteDialog(this);
}

void HomeController::onPageStarted() {
    // The previous link is dropped first, so repeated page starts leave one lifecycle connection.
    disconnect(lifecycle_);
    lifecycle_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState state) { onAppResumed(state); });
    if (!hooks_.findNodesPage) return;
    try {
        hooks_.findNodesPage();
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "home page: the nodes page failed:" << e.what();
    }
}

void HomeController::onPageDisposed() {
    disconnect(lifecycle_);
    releaseAnimations();
}

QUrl HomeController::assetUrl(const QString& relativePath) {
    return QUrl::fromLocalFile(QDir(assetsDir()).filePath(relativePath));
}

// ---- promotion

void HomeController::openPromotionLink(const QString& webLanguage) {
    spawn(promotionLink(webLanguage), QStringLiteral("openPromotionLink"));
}

// Hosts are lower-cased and de-duplicated, and an address with no host adds nothing.
QStringList HomeController::promotionTrustedHosts() const {
    QStringList hosts;
    const auto add = [&hosts](const QString& address) {
        const QString host = QUrl(address).host().toLower();
        if (!host.isEmpty() && !hosts.contains(host)) hosts << host;
    };
    if (const ApiClient* client = registry().find<ApiClient>()) {
        add(client->settings().apiBaseUrl);
        add(client->endpoint().address);
        add(client->settings().officialSite);
    }
    add(prefString(pref::LATEST_OFFICIAL_WEBSITE).value_or(QString()));
    if (t_.user && t_.user->lastQuickLoginUrl()) add(*t_.user->lastQuickLoginUrl());
    return hosts;
}

QCoro::Task<> HomeController::promotionLink(QString webLanguage) {
    QPointer<HomeController> self(this);
    const Json entry = promotionEntry(flags_.promotionConfig(), webLanguage);
    const auto url = entry.find("url");
    // A missing, non-string or empty url opens nothing.
    if (url == entry.end() || !url->is_string() || url->get<std::string>().empty()) co_return;
    const QString text = QString::fromStdString(url->get<std::string>());
    // An empty token when none is stored.
    const QString token = (co_await getStringPreference(pref::token)).value_or(QString());
    if (!self || !alive()) co_return;
    // The link is built from the url, the token and the trusted hosts; an empty result means it is
    // not opened.
    const QUrl target = promotionLinkUrl(text, token, promotionTrustedHosts());
    if (target.isEmpty()) {
        logInfo(lcShell()) << "the promotion link is not a web address; not opened";
        co_return;
    }
    // The opener comes from the page's QML engine; without a page nothing opens.
    OpenUrl* opener = page_ ? exposedToQml<OpenUrl>(qmlEngine(page_)) : nullptr;
    if (!opener) co_return;
    co_await opener->openExternalUrl(target.toString(QUrl::FullyEncoded));
}

// ---- subscription card

void HomeController::onResetDataPressed() {
    if (flags_.isOrdering()) return;
    // Without an active plan the sheet is refused with an explanation.
    if (!flags_.isPlanActive()) return refuse("reset_data_expire_plan_explain");
    emit resetSheetRequested();
}

void HomeController::onPlansPressed() {
    spawn(connection_.pages().switchTab(2), QStringLiteral("switchTab"));
}

// ---- reset sheet

void HomeController::setCouponText(const QString& text) {
    // Unchanged text emits nothing, which keeps QML bindings from looping.
    if (text == couponText_) return;
    couponText_ = text;
    emit couponTextChanged();
}

bool HomeController::validateResetForm() {
    // The error message is updated only when it changes; the result is true when the code has no
    // error.
    const std::optional<QString> error = validateCouponCode(couponText_);
    const QString message = error ? translate(*error) : QString();
    if (message != couponError_) {
        couponError_ = message;
        emit couponErrorChanged();
    }
    return !error;
}

void HomeController::onBuyResetPressed() {
    if (flags_.isOrdering()) return;
    // The coupon is trimmed before the order, and its change signal fires only if the trim changed
    // it.
    setCouponText(couponText_.trimmed());
    if (hooks_.createResetTrafficOrder)
        spawn(hooks_.createResetTrafficOrder(this, couponText_), QStringLiteral("createResetTrafficOrder"));
}

// ---- TUN warning

void HomeController::onTunWarningNeverShowAgain() {
    // Not awaited: the switch goes ahead while the preference is stored.
    spawn(setPreference(pref::NEVER_SHOW_TUN_WARN, true), QStringLiteral("NEVER_SHOW_TUN_WARN"));
    onTunWarningContinue();
}

// ---- tour

QVariantList HomeController::homeTourSteps() {
    // Each step becomes a map with the keys order, anchor and textKey for QML.
    QVariantList steps;
    for (const TourStep& step : kivo::homeTourSteps())
        steps << QVariantMap{{QStringLiteral("order"), step.order},
                             {QStringLiteral("anchor"), step.anchor},
                             {QStringLiteral("textKey"), step.textKey}};
    return steps;
}

QString HomeController::homeTourButtonText(int order) {
    return translate(homeTourButtonKey(order));
}

} // namespace kivo
