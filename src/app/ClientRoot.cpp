#include "app/ClientRoot.h"

#include "account/AccountPageControllers.h"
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
#include "engine/EngineStartup.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/ShellJoin.h"
#include "screens/home/HomeNodeHooks.h"
#include "shell/AppServices.h"
#include "shell/PageControllers.h"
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
#include <QQmlEngine>

namespace kivo {
namespace {

// Plain functions: their arguments live in the coroutine's own frame, not in a lambda that the
// holder of the hooks may drop while a call still waits.

// The profile's awaited disconnect: a running switch is left alone, a connection is switched off.
QCoro::Task<> disconnectHome(QPointer<Connection> connection, QPointer<HomeFlags> flags) {
    if (!connection || !flags || flags->isSwitching()) co_return;
    co_await connection->toggleConnection();
}

// The awaited disconnect of the sign-out and of the installer's start: a switch under way ends
// first, so the toggle below never starts a second one (which would flip the state twice).
QCoro::Task<> disconnectForSignOut(QPointer<Connection> connection, QPointer<HomeFlags> flags,
                                   QPointer<AppController> app) {
    while (connection && flags && flags->isSwitching())
        co_await Clock::sleepFor(std::chrono::milliseconds(100));
    if (connection && app && app->connected()) co_await connection->toggleConnection();
}

QCoro::Task<> signOut(QVariantMap arguments) {
    if (auto* session = registry().find<SessionService>()) co_await session->signOut(std::move(arguments));
}

QCoro::Task<QString> officialWebsite(ApiClient* client) {
    if (!client) co_return QString();
    co_return co_await fetchOfficialWebsite(*client);
}

QCoro::Task<bool> ensureInviteCode(HomeController* home) {
    auto* invitations = registry().find<Invitations>();
    if (!invitations) co_return false;
    co_return co_await invitations->ensureInviteCode(&home->flags());
}

QCoro::Task<> refreshAll(QPointer<RefreshScheduler> scheduler, bool bypassCache, bool forceAll) {
    if (scheduler) co_await scheduler->refreshAll(bypassCache, forceAll);
}
QCoro::Task<> refreshHome(QPointer<RefreshScheduler> scheduler, bool force) {
    if (scheduler) co_await scheduler->refreshHome(force);
}
QCoro::Task<> refreshPromotion(QPointer<RefreshScheduler> scheduler) {
    if (scheduler) co_await scheduler->refreshPromotion();
}

// The reset sheet's buy button: the store's traffic-reset order over the store's controllers, with
// the sheet's own form check and close, opening the purchase page on a trade number.
QCoro::Task<> orderTrafficReset(StoreParts parts, HomeController* home, QString couponText) {
    QPointer<HomeController> page = home;
    ResetOrderRequest request;
    request.home = &home->flags();
    request.subscribe = parts.controllers.subscribe;
    request.targets = {parts.controllers.app, parts.controllers.order};
    request.couponText = std::move(couponText);
    request.validateForm = [page] { return page && page->validateResetForm(); };
    request.closeSheet = [page] {
        if (page) page->closeResetSheet();
    };
    QPointer<Router> router = &parts.services.router;
    request.openPurchasePage = [router] {
        if (router) openPurchasePage(*router);
    };
    co_await createResetTrafficOrder(std::move(request));
}

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<> loadNodesOf(QPointer<NodeService> nodes, bool force) {
    if (nodes) co_await nodes->loadNodes(force);
}
QCoro::Task<> pingAllGroupsOf(QPointer<NodeService> nodes) {
    if (nodes) co_await nodes->pingAllGroups();
}
QCoro::Task<> pingGroupNodesOf(QPointer<NodeService> nodes, int groupIndex) {
    if (nodes) co_await nodes->pingGroupNodes(groupIndex);
}

// The signed-in support chat of the header, the profile tab and the upgrade dialog: the one the
// start-up made with the app-wide controllers.
SupportChat* supportChat() {
    SupportChat* chat = registry().find<SupportChat>();
    if (!chat) logWarning(lcShell()) << "support chat: none made yet";
    return chat;
}

} // namespace

// The nodes page's work over the start-up's node service and optimizer (registered after its parts
// are ready, so found when asked for), the running home's node selection and the tab frame's switch
// (as the connection's); and its controller, registered by name for QML and the sign-out, which
// removes it: the next ask makes a new one.
class ClientRoot::NodesParts : public NodesPageWork, public NodesPages {
public:
    NodesParts(ClientRoot& root, const AppParts& parts)
        : root_(root)
        , parts_(parts) {
        HomeHooks shell;
        joinShellToHome(shell);
        switchTab_ = shell.connection.switchTab;
        registry().lazyPut<NodesPageController>([this] { return newPage(); });
    }

    QCoro::Task<> loadNodes(bool force) override { return loadNodesOf(nodes(), force); }
    QCoro::Task<> pingAllGroups() override { return pingAllGroupsOf(nodes()); }
    QCoro::Task<> pingGroupNodes(int groupIndex) override { return pingGroupNodesOf(nodes(), groupIndex); }
    void selectNode(int groupIndex, int nodeIndex) override {
        if (HomeController* home = root_.runningHome()) home->selectNode(groupIndex, nodeIndex);
    }
    QCoro::Task<> switchTab(int tab) override { return switchTab_ ? switchTab_(tab) : nothing(); }
    void optimizeGroup(int groupIndex, const QString& groupKey) override {
        if (NodeOptimizer* optimizer = this->optimizer())
            optimizer->onOptimizeNodeTapped(groupIndex, groupKey);
    }

    NodesPageController* nodesPage() override { return registry().find<NodesPageController>(); }
    NodesPageController* currentNodesPage() const override {
        return registry().findExisting<NodesPageController>();
    }

private:
    static NodeService* nodes() { return registry().find<NodeService>(); }
    static NodeOptimizer* optimizer() { return registry().find<NodeOptimizer>(); }

    NodesPageController* newPage() {
        const AppControllers& c = parts_.controllers;
        NodeOptimizer* optimizer = this->optimizer();
        return new NodesPageController({c.app, c.server, c.subscribe, &parts_.flags, nullptr,
                                        optimizer ? &optimizer->progress() : nullptr, nodes(),
                                        &parts_.scheduler, &parts_.frame},
                                       *this);
    }

    ClientRoot& root_;
    const AppParts& parts_;
    std::function<QCoro::Task<>(int tab)> switchTab_;
};

// The one page factory: the shell's routes from the start-up's shell pages, the account's and the
// store's from their parts, and the home and nodes tabs here (the home tab's controller made with
// each home page, the nodes tab's the one the nodes parts keep).
class ClientRoot::Pages : public PageControllers {
public:
    Pages(ClientRoot& root, const AppParts& parts)
        : account_(parts.services.router)
        , store_(*root.store_)
        , all_({&root.startup_->shellPages(), &account_, &store_, &tabs_}) {
        tabs_.root = &root;
    }

    QObject* forRoute(const QString& route) override { return all_.forRoute(route); }
    QObject* forTab(int tab, QObject* host) override { return all_.forTab(tab, host); }

private:
    struct Tabs : PageControllers {
        ClientRoot* root = nullptr;
        QObject* forRoute(const QString&) override { return nullptr; }
        QObject* forTab(int tab, QObject* host) override {
            QObject* controller = nullptr;
            if (tab == Home) controller = root->homeStart_->begin(host);
            if (tab == Nodes) controller = root->nodesParts_->nodesPage();
            if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
            return controller;
        }
    };

    AccountPageControllers account_;
    StorePageControllers store_;
    Tabs tabs_;
    PageControllerChain all_;
};

ClientRoot::ClientRoot() = default;
ClientRoot::~ClientRoot() = default;

HomeHooks ClientRoot::homeHooks() {
    HomeHooks home = withNodeOperations({});
    joinShellToHome(home);
    // The store's parts' scheduler, once the start-up has made it.
    home.connection.refreshHome = [this](bool force) { return refreshHome(scheduler(), force); };
    home.refreshAll = [this](bool bypassCache, bool forceAll) {
        return refreshAll(scheduler(), bypassCache, forceAll);
    };
    home.refreshPromotion = [this] { return refreshPromotion(scheduler()); };
    home.ensureInviteCode = ensureInviteCode;
    home.maybeShowNoticePopup = [](HomeController*) { startNoticePopupCheck(); };
    // Finding a page's controller creates it; the plans page's start loads the plans.
    home.findPlansPage = [] { registry().find<PlansPageController>(); };
    home.findNodesPage = [] { registry().find<NodesPageController>(); };
    home.cancelOrderStatusTimer = [this] {
        if (HomeFlags* home = flags()) cancelOrderStatusTimer(*home);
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
    home.createResetTrafficOrder = [this](HomeController* page, QString couponText) {
        return store_ ? orderTrafficReset(*store_, page, std::move(couponText)) : nothing();
    };
    return home;
}

ProfileHooks ClientRoot::profileHooks() {
    ProfileHooks profile;
    profile.officialWebsite = [this] { return officialWebsite(store_ ? &store_->api : nullptr); };
    profile.disconnect = [this] { return disconnectHome(connection(), flags()); };
    profile.startDisconnect = [this] {
        if (Connection* c = connection()) c->startDisconnect(QStringLiteral("run_out_of_data"));
    };
    // The profile's logout and banned account end in the one sign-out.
    profile.signOut = signOut;
    return profile;
}

void ClientRoot::onWindowFocus() {
    frameToHome_.onWindowFocus();
}

void ClientRoot::onAppLifecycleChanged(Qt::ApplicationState state) {
    frameToHome_.onAppLifecycleChanged(state);
}

QCoro::Task<> ClientRoot::disconnectBeforeInstall() {
    return disconnectForSignOut(connection(), flags(), app());
}

// The upgrade dialog's "contact us" is the header's chat, handed to the launcher by the dialog.
QString ClientRoot::supportChatAddress() {
    SupportChat* chat = supportChat();
    return chat ? chat->address() : QString();
}

// Handed to the start-up before it makes its parts: each answer reads the store's parts then.
bool ClientRoot::paymentPending() {
    return store_ && kivo::paymentPending(*store_);
}

void ClientRoot::startPendingOrderCheck() {
    if (store_) kivo::startPendingOrderCheck(*store_);
}

// The purchase page asks for it (AppController.refreshOnReturnHome).
QCoro::Task<> ClientRoot::refreshHomeForced() {
    return store_ ? kivo::refreshHomeForced(*store_) : nothing();
}

TrayProxyActions ClientRoot::trayProxyActions() {
    return trayActionsToHome([this] { return runningHome(); });
}

const AppParts& ClientRoot::parts() const {
    const AppParts* parts = startup_ ? startup_->parts() : nullptr;
    if (!parts) throw std::logic_error("the start-up has not made its parts yet");
    return *parts;
}

QCoro::Task<bool> ClientRoot::updateProfile(QString subscribeUrl) {
    co_return co_await updateSubscriptionProfile(parts().core, std::move(subscribeUrl));
}

QHash<QString, ServerInfo> ClientRoot::saveServerEntityMap() {
    return parts().nodes.saveServerEntityMap();
}

QCoro::Task<NodeGroupMap> ClientRoot::loadNodeGroups() {
    co_return co_await parts().nodes.loadNodeGroups();
}

QCoro::Task<> ClientRoot::refreshPlansPage(bool fetch) {
    co_await refreshOpenPlansPage(fetch);
}

QCoro::Task<> ClientRoot::refreshNoticesPage(bool bypassCache) {
    co_await refreshNoticesArea(bypassCache);
}

ConnectionHooks ClientRoot::connectionHooks() {
    return homeHooks().connection;
}

// Found on the profile tab's first look-up, after the start-up made its parts.
ProfilePageController* ClientRoot::newProfilePage() {
    const AppParts& parts = *startup_->parts();
    return new ProfilePageController(
        {parts.controllers.user, parts.controllers.app, parts.controllers.subscribe, &parts.services.openUrl,
         ProfileLinks::from(parts.api.settings()), &parts.supportChat, &parts.flags},
        profileHooks());
}

void ClientRoot::attach(AppStartup& startup) {
    startup_ = &startup;
    // Found by type where the areas above the shell still look them up.
    registry().putShared<ApiClient>(&startup.apiClient());
    registry().putShared<OpenUrl>(&startup.services().openUrl);
    registry().putShared<Translations>(&startup.services().translations);
    registry().putShared<Router>(&startup.services().router);
    // The areas above the shell, before the start-up runs: the profile tab. The rest joins the
    // start-up's parts when they are made, before the window.
    registry().lazyPut<ProfilePageController>([this] { return newProfilePage(); });
    QObject::connect(&startup, &AppStartup::partsReady, &startup, [this] { join(*startup_->parts()); });
}

void ClientRoot::joinStore(const StoreParts& parts) {
    store_.emplace(parts);
    installNoticesArea(*store_);
    installStorePages(*store_);
}

void ClientRoot::join(const AppParts& parts) {
    registry().putShared<SupportChat>(&parts.supportChat);
    // The sign-out that an HTTP 403, the profile's logout and a banned account start: it resets the
    // connection and its flags, after the disconnect.
    SessionService::install({&parts.flags, &parts.connection})->hooks.disconnect = [this] {
        return disconnectForSignOut(connection(), flags(), app());
    };
    joinStore(StoreParts::from(parts));
    QQmlEngine& engine = *startup_->engine();
    homeStart_ = std::make_unique<HomeStart>(
        homeHooks(),
        HomeController::Targets{parts.controllers.app, &parts.core, parts.controllers.server,
                                parts.controllers.user, parts.controllers.subscribe, parts.controllers.notice},
        parts.flags, parts.connection);
    nodesParts_ = std::make_unique<NodesParts>(*this, parts);
    pages_ = std::make_unique<Pages>(*this, parts);
    exposeToQml(engine, pages_.get(), PageControllers::staticMetaObject);
}

} // namespace kivo
