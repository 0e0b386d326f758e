#include "app/ClientRoot.h"

#include "account/AccountPages.h"
#include "shell/Invitations.h"
#include "account/SessionService.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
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
#include "shell/AppServices.h"
#include "shell/Invitations.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/ShellSeams.h"
#include "shell/SplashController.h"
#include "shell/TrayMenu.h"
#include "shell/kit/SupportChat.h"
#include "store/NoticePopup.h"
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

// The signed-in page controllers the sign-out drops; their next lookup creates new ones. The home
// controller goes first: its timers and tray listener must not run on while signed out, and the
// next home start builds a fresh one over the app-wide flags and connection, reset by then.
const char* const kSignedInPageControllers[] = {"HomeController", "NodesPageController",
                                                "ProfilePageController", "PlansPageController",
                                                "NoticesPageController"};

QCoro::Task<> refreshAllOf(QPointer<RefreshScheduler> scheduler, bool bypassCache, bool forceAll) {
    if (scheduler) co_await scheduler->refreshAll(bypassCache, forceAll);
}
QCoro::Task<> refreshHomeOf(QPointer<RefreshScheduler> scheduler, bool force) {
    if (scheduler) co_await scheduler->refreshHome(force);
}
QCoro::Task<> refreshPromotionOf(QPointer<RefreshScheduler> scheduler) {
    if (scheduler) co_await scheduler->refreshPromotion();
}

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<> loadNodesOf(QPointer<NodeService> nodes, bool force) {
    if (nodes) co_await nodes->loadNodes(force);
}
QCoro::Task<std::optional<int>> findFastestInGroupOf(QPointer<NodeService> nodes, QString group) {
    if (!nodes) co_return std::nullopt;
    co_return co_await nodes->findFastestInGroup(std::move(group));
}
QCoro::Task<> loadPingMapsOf(QPointer<NodeService> nodes) {
    if (nodes) co_await nodes->loadPingMaps();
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

// The nodes page's work over the start-up's node service and optimizer, the running home's node
// selection and the tab frame's switch (as the connection's); and its controller, registered by
// name for QML and the sign-out, which removes it: the next ask makes a new one.
class ClientRoot::NodesParts : public NodesPageWork, public NodesPages {
public:
    NodesParts(ClientRoot& root, const AppParts& parts)
        : root_(root)
        , parts_(parts) {
        registry().lazyPut<NodesPageController>([this] { return newPage(); });
    }

    QCoro::Task<> loadNodes(bool force) override { return loadNodesOf(&parts_.nodes, force); }
    QCoro::Task<> pingAllGroups() override { return pingAllGroupsOf(&parts_.nodes); }
    QCoro::Task<> pingGroupNodes(int groupIndex) override { return pingGroupNodesOf(&parts_.nodes, groupIndex); }
    void selectNode(int groupIndex, int nodeIndex) override {
        if (HomeController* home = root_.runningHome()) home->selectNode(groupIndex, nodeIndex);
    }
    QCoro::Task<> switchTab(int tab) override { return switchTabOfTheFrame(parts_.frame.frame(), tab); }
    void optimizeGroup(int groupIndex, const QString& groupKey) override {
        parts_.optimizer.onOptimizeNodeTapped(groupIndex, groupKey);
    }

    NodesPageController* nodesPage() override { return registry().find<NodesPageController>(); }
    NodesPageController* currentNodesPage() const override {
        return registry().findExisting<NodesPageController>();
    }

private:
    NodesPageController* newPage() {
        const AppControllers& c = parts_.controllers;
        return new NodesPageController({c.app, c.server, c.subscribe, &parts_.flags, nullptr,
                                        &parts_.optimizer.progress(), &parts_.nodes, &parts_.scheduler,
                                        &parts_.frame},
                                       *this);
    }

    ClientRoot& root_;
    const AppParts& parts_;
};

// What the home controller asks of the rest, and where the connection's node operations are: the
// start-up's scheduler, node service, optimizer and tab frame once its parts are made (before,
// each answers as nothing there), the nodes and plans pages' controllers (a look-up by name makes
// one that is not there), the tray.
class ClientRoot::HomeParts : public HomeWork {
public:
    explicit HomeParts(ClientRoot& root)
        : root_(root) {}

    QCoro::Task<> refreshAll(bool bypassCache, bool forceAll) override {
        return refreshAllOf(root_.scheduler(), bypassCache, forceAll);
    }
    QCoro::Task<> refreshHome(bool force) override { return refreshHomeOf(root_.scheduler(), force); }
    QCoro::Task<> refreshPromotion() override { return refreshPromotionOf(root_.scheduler()); }
    QCoro::Task<std::optional<int>> findFastestInGroup(QString group) override {
        return findFastestInGroupOf(nodeService(), std::move(group));
    }
    QCoro::Task<> loadPingMaps() override { return loadPingMapsOf(nodeService()); }
    QCoro::Task<> switchTab(int tab) override {
        const AppParts* parts = root_.startup_ ? root_.startup_->parts() : nullptr;
        return switchTabOfTheFrame(parts ? parts->frame.frame() : nullptr, tab);
    }
    void openNodesPanel(int panel) override {
        if (NodesPageController* page = nodesPage()) page->setOpenPanel(panel);
    }
    void notifyNodesPage() override {
        if (NodesPageController* page = nodesPage()) page->rebuild();
    }
    void prepareNodesPage() override { nodesPage(); }
    // The plans page's start loads the plans, so the plans tab opens on them.
    void preloadPlans() override {
        if (root_.storePages_) root_.storePages_->plansPageController();
    }
    void cancelOrderStatusTimer() override {
        if (HomeFlags* flags = root_.flags()) kivo::cancelOrderStatusTimer(*flags);
    }
    void listenToTray(HomeController& home) override { kivo::listenToTray(home); }
    void stopListeningToTray(HomeController& home) override { kivo::stopListeningToTray(home); }

private:
    NodeService* nodeService() {
        const AppParts* parts = root_.startup_ ? root_.startup_->parts() : nullptr;
        return parts ? &parts->nodes : nullptr;
    }
    NodesPageController* nodesPage() { return registry().find<NodesPageController>(); }

    ClientRoot& root_;
};

// The one page factory: the shell's routes from the start-up's shell pages, the account's forms,
// the store's and the notices' pages from the parts the root holds, and the home, nodes and profile
// tabs here (the home tab's controller made with each home page by the home's start, the nodes
// tab's the one the nodes parts keep, the profile tab's the registered one: the lazy entry makes it
// again after the sign-out removed it).
class ClientRoot::Pages : public PageControllers {
public:
    explicit Pages(ClientRoot& root)
        : tabs_(root)
        , all_({&root.startup_->shellPages(), root.accountPages_.get(), root.storePages_.get(),
                root.noticesPages_.get(), &tabs_}) {}

    QObject* forRoute(const QString& route) override { return all_.forRoute(route); }
    QObject* forTab(int tab, QObject* host) override { return all_.forTab(tab, host); }

private:
    class Tabs : public PageControllers {
    public:
        explicit Tabs(ClientRoot& root)
            : root_(root) {}
        QObject* forRoute(const QString&) override { return nullptr; }
        QObject* forTab(int tab, QObject* host) override {
            QObject* controller = nullptr;
            if (tab == Home) controller = root_.homeStart_->begin(host);
            if (tab == Nodes) controller = root_.nodesParts_->nodesPage();
            if (tab == Profile) controller = registry().find<ProfilePageController>();
            if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
            return controller;
        }

    private:
        ClientRoot& root_;
    };

    Tabs tabs_;
    PageControllerChain all_;
};

ClientRoot::ClientRoot()
    : homeParts_(std::make_unique<HomeParts>(*this)) {}
ClientRoot::~ClientRoot() = default;

HomeWork& ClientRoot::homeWork() {
    return *homeParts_;
}

void ClientRoot::onWindowFocus() {
    frameToHome_.onWindowFocus();
}

void ClientRoot::onAppLifecycleChanged(Qt::ApplicationState state) {
    frameToHome_.onAppLifecycleChanged(state);
}

// The installer's start disconnects as the sign-out does.
QCoro::Task<> ClientRoot::disconnectBeforeInstall() {
    return session_ ? session_->disconnectClient() : nothing();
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
    if (storePages_) co_await storePages_->refreshPlansPage(fetch);
}

QCoro::Task<> ClientRoot::refreshNoticesPage(bool bypassCache) {
    if (noticesPages_) co_await noticesPages_->refreshNoticesPage(bypassCache);
}

NodesPageController* ClientRoot::currentNodesPage() const {
    return nodesParts_ ? nodesParts_->currentNodesPage() : nullptr;
}

QCoro::Task<> ClientRoot::switchTab(int tab) {
    return switchTabOfTheFrame(startup_ && startup_->parts() ? startup_->parts()->frame.frame() : nullptr, tab);
}

QCoro::Task<> ClientRoot::refreshHome(bool force) {
    return refreshHomeOf(scheduler(), force);
}

void ClientRoot::notifyNodesPage() {
    if (NodesPageController* page = nodesParts_ ? nodesParts_->nodesPage() : nullptr) page->rebuild();
}

void ClientRoot::openNodesPanel(int panel) {
    if (NodesPageController* page = nodesParts_ ? nodesParts_->nodesPage() : nullptr) page->setOpenPanel(panel);
}

void ClientRoot::showAndFocusWindow() {
    kivo::showAndFocusWindow();
}

// Found on the profile tab's first look-up, after the start-up made its parts.
ProfilePageController* ClientRoot::newProfilePage() {
    const AppParts& parts = *startup_->parts();
    // The profile's logout and banned account end in the one sign-out.
    return new ProfilePageController(
        {parts.controllers.user, parts.controllers.app, parts.controllers.subscribe, &parts.services.openUrl,
         ProfileLinks::from(parts.api.settings()), &parts.supportChat, &parts.flags, parts.api},
        *session_, parts.connection);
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

// The store's page controllers are held by name in the registry, where the routes and the
// sign-out remove them.
void ClientRoot::joinStore(const StoreParts& parts) {
    store_.emplace(parts);
    resetOrders_ = std::make_unique<TrafficResetOrders>(TrafficResetOrders::Targets{
        &parts.home, parts.controllers.subscribe, {parts.controllers.app, parts.controllers.order}});
    QPointer<Router> router = &parts.services.router;
    QObject::connect(resetOrders_.get(), &TrafficResetOrders::purchasePageDue, resetOrders_.get(), [router] {
        if (router) openPurchasePage(*router);
    });
    storePages_ = std::make_unique<StorePages>(*store_, registry());
    noticesPages_ = std::make_unique<NoticesPages>(*store_, registry());
    const AppControllers& c = store_->controllers;
    noticePopup_ = std::make_unique<NoticePopup>(
        NoticePopup::Targets{c.notice, c.app, &store_->services.router, &store_->services.translations});
}

void ClientRoot::join(const AppParts& parts) {
    registry().putShared<SupportChat>(&parts.supportChat);
    // The sign-out that an HTTP 403, the profile's logout and a banned account start: it
    // disconnects, resets the connection and its flags, and the signed-in pages' controllers go.
    session_ = std::make_unique<SessionService>(
        SessionService::Targets{parts.controllers, parts.flags, parts.connection, parts.services.router});
    QObject::connect(session_.get(), &SessionService::controllersReset, session_.get(), [] {
        for (const char* name : kSignedInPageControllers)
            registry().removeByName(QString::fromLatin1(name));
    });
    joinStore(StoreParts::from(parts));
    QQmlEngine& engine = *startup_->engine();
    invitations_ = std::make_unique<Invitations>(Invitations::Targets{
        parts.controllers.user, &parts.services.router, &parts.services.translations, &parts.flags});
    homeStart_ = std::make_unique<HomeStart>(
        HomeController::Services{*homeParts_, *invitations_, *resetOrders_, parts.supportChat},
        HomeController::Targets{parts.controllers.app, &parts.core, parts.controllers.server,
                                parts.controllers.user, parts.controllers.subscribe, parts.controllers.notice,
                                &parts.api, &parts.services.router},
        parts.flags, parts.connection);
    QObject::connect(homeStart_.get(), &HomeStart::began, homeStart_.get(),
                     [this](HomeController* home) { adoptHome(home); });
    nodesParts_ = std::make_unique<NodesParts>(*this, parts);
    accountPages_ = std::make_unique<AccountPages>(
        AccountPages::Parts{&parts.services.router, parts.controllers.user, parts.controllers.app, &registry()});
    pages_ = std::make_unique<Pages>(*this);
    // The parts of the factory stay the engine's too, for a host that looks one up.
    for (QObject* factory : std::initializer_list<QObject*>{storePages_.get(), noticesPages_.get(),
                                                            noticePopup_.get(), homeStart_.get(),
                                                            invitations_.get()})
        exposeToQml(engine, factory);
    exposeToQml(engine, pages_.get(), PageControllers::staticMetaObject);
}

// Registered by its name for QML and the sign-out, which removes it; registering runs its start.
void ClientRoot::adoptHome(HomeController* home) {
    QObject::connect(home, &HomeController::noticePopupDue, home, [this] {
        if (noticePopup_) spawn(noticePopup_->maybeShowNoticePopup(), QStringLiteral("maybeShowNoticePopup"));
    });
    registry().put<HomeController>(home);
}

} // namespace kivo
