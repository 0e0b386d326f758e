#include "app/ClientRoot.h"

#include "account/Invitations.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/OrderPolls.h"
#include "data/Orders.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "screens/ShellJoin.h"
#include "screens/home/HomeNodeHooks.h"
#include "shell/AppServices.h"
#include "shell/QmlEngine.h"
#include "shell/ShellSeams.h"
#include "shell/SplashController.h"
#include "shell/TrayMenu.h"
#include "shell/kit/SupportChat.h"
#include "store/NoticesSetup.h"
#include "store/PlansPageController.h"
#include "store/StoreLinks.h"
#include "store/StoreSetup.h"

#include <QPointer>

namespace kivo {
namespace {

// Plain functions: their arguments live in the coroutine's own frame, not in a lambda that the
// holder of the hooks may drop while a call still waits.

// The profile's awaited disconnect: a running switch is left alone, a connection is switched off.
QCoro::Task<> disconnectHome() {
    auto* home = registry().findExisting<HomeController>();
    if (!home || home->isSwitching()) co_return;
    co_await home->connection().toggleConnection();
}

// The awaited disconnect of the sign-out and of the installer's start: a switch under way ends
// first, so the toggle below never starts a second one (which would flip the state twice).
QCoro::Task<> disconnectForSignOut() {
    QPointer<HomeController> home = registry().find<HomeController>();
    while (home && home->isSwitching())
        co_await Clock::sleepFor(std::chrono::milliseconds(100));
    auto* app = registry().find<AppController>();
    if (home && app && app->connected()) co_await home->connection().toggleConnection();
}

QCoro::Task<> signOut(QVariantMap arguments) {
    if (auto* session = registry().find<SessionService>()) co_await session->signOut(std::move(arguments));
}

QCoro::Task<QString> officialWebsite() {
    co_return co_await fetchOfficialWebsite(*registry().find<ApiClient>());
}

QCoro::Task<bool> ensureInviteCode(HomeController* home) {
    auto* invitations = registry().find<Invitations>();
    if (!invitations) co_return false;
    co_return co_await invitations->ensureInviteCode(home);
}

QCoro::Task<> refreshAll(bool bypassCache, bool forceAll) {
    if (QPointer<RefreshScheduler> scheduler = registry().find<RefreshScheduler>())
        co_await scheduler->refreshAll(bypassCache, forceAll);
}
QCoro::Task<> refreshHome(bool force) {
    if (QPointer<RefreshScheduler> scheduler = registry().find<RefreshScheduler>())
        co_await scheduler->refreshHome(force);
}
QCoro::Task<> refreshPromotion() {
    if (QPointer<RefreshScheduler> scheduler = registry().find<RefreshScheduler>())
        co_await scheduler->refreshPromotion();
}

// The reset sheet's buy button: the store's traffic-reset order over the registered controllers,
// with the sheet's own form check and close, opening the purchase page on a trade number.
QCoro::Task<> orderTrafficReset(HomeController* home, QString couponText) {
    QPointer<HomeController> page = home;
    ResetOrderRequest request;
    request.home = home;
    request.subscribe = registry().find<SubscribeController>();
    request.targets = OrderTargets::fromRegistry();
    request.couponText = std::move(couponText);
    request.validateForm = [page] { return page && page->validateResetForm(); };
    request.closeSheet = [page] {
        if (page) page->closeResetSheet();
    };
    request.openPurchasePage = [] {
        if (AppServices* services = startupServices()) openPurchasePage(services->router);
    };
    co_await createResetTrafficOrder(std::move(request));
}

// The signed-in support chat of the header, the profile tab and the upgrade dialog: the one the
// start-up made with the app-wide controllers.
SupportChat* supportChat() {
    SupportChat* chat = registry().find<SupportChat>();
    if (!chat) logWarning(lcShell()) << "support chat: none made yet";
    return chat;
}

} // namespace

ClientRoot::ClientRoot() = default;
ClientRoot::~ClientRoot() = default;

HomeHooks ClientRoot::homeHooks() {
    const NodesPageHooks nodesPage = nodesPageHooks();
    HomeHooks home = withNodeOperations({}, nodesPage);
    joinShellToHome(home);
    home.connection.refreshHome = refreshHome;
    home.refreshAll = refreshAll;
    home.refreshPromotion = refreshPromotion;
    home.ensureInviteCode = ensureInviteCode;
    home.maybeShowNoticePopup = [](HomeController*) { startNoticePopupCheck(); };
    // Finding a page's controller creates it; the plans page's start loads the plans.
    home.findPlansPage = [] { registry().find<PlansPageController>(); };
    home.findNodesPage = [nodesPage] { findOrCreateNodesPageController(nodesPage); };
    home.cancelOrderStatusTimer = [] {
        if (HomeFlags* flags = registeredHomeFlags()) cancelOrderStatusTimer(*flags);
    };
    home.showInviteShareSheet = [](HomeController*) {
        if (auto* invitations = registry().find<Invitations>()) invitations->showInviteShareSheet();
    };
    home.showInviteDialog = [](HomeController*) {
        if (auto* invitations = registry().find<Invitations>()) invitations->showInviteAlertDialog();
    };
    home.openSupportChat = [] {
        if (SupportChat* chat = supportChat()) chat->open();
    };
    home.createResetTrafficOrder = orderTrafficReset;
    return home;
}

NodesPageHooks ClientRoot::nodesPageHooks() {
    NodesPageHooks nodes;
    // The page's tab switch is the tab frame's, as the connection's.
    HomeHooks shell;
    joinShellToHome(shell);
    nodes.switchTab = shell.connection.switchTab;
    return nodes;
}

ProfileHooks ClientRoot::profileHooks() {
    ProfileHooks profile;
    profile.officialWebsite = officialWebsite;
    profile.disconnect = disconnectHome;
    profile.startDisconnect = [] {
        if (auto* flags = registeredHomeFlags()) flags->startDisconnect(QStringLiteral("run_out_of_data"));
    };
    // The profile's logout and banned account end in the one sign-out.
    profile.signOut = signOut;
    return profile;
}

FrameHooks ClientRoot::frameHooks() {
    return frameHooksToHome();
}

UpgradeHooks ClientRoot::upgradeHooks() {
    UpgradeHooks upgrade;
    upgrade.disconnect = disconnectForSignOut;
    // The upgrade dialog's "contact us" is the header's chat, handed to the launcher by the dialog.
    upgrade.supportChatAddress = [] {
        SupportChat* chat = supportChat();
        return chat ? chat->address() : QString();
    };
    // quit stays the lifecycle's quitNow.
    return upgrade;
}

RootRouteHooks ClientRoot::rootRouteHooks() {
    return storeRouteHooks();
}

ShellWiring ClientRoot::shellWiring() {
    return {frameHooks(), upgradeHooks(), rootRouteHooks()};
}

ProfilePageController* ClientRoot::newProfilePage() {
    ProfilePageController::Targets targets = ProfilePageController::Targets::fromRegistry();
    targets.supportChat = registry().find<SupportChat>();
    return new ProfilePageController(std::move(targets), profileHooks());
}

void ClientRoot::attach(AppStartup& startup) {
    startup_ = &startup;
    // The areas above the shell, before the start-up runs: the notices, the store's pages, the
    // profile tab, and the sign-out that an HTTP 403, the profile's logout and a banned account
    // start, with the home area's disconnect.
    installNoticesArea();
    installStorePages();
    registry().lazyPut<ProfilePageController>([this] { return newProfilePage(); });
    SessionService::install()->hooks.disconnect = disconnectForSignOut;
    setTrayProxyActions(trayActionsToHome());
    homeStart_ = std::make_unique<HomeStart>(homeHooks());
    nodesStart_ = std::make_unique<NodesStart>(nodesPageHooks());
    exposeToQml(*startup.engine(), homeStart_.get());
    exposeToQml(*startup.engine(), nodesStart_.get());
}

} // namespace kivo
