#pragma once

#include "account/AccountPages.h"
#include "account/ProfilePageController.h"
#include "account/SessionService.h"
#include "data/RefreshScheduler.h"
#include "screens/ShellJoin.h"
#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/Startup.h"
#include "store/NoticePopup.h"
#include "store/NoticesSetup.h"
#include "store/StoreSetup.h"

#include <memory>
#include <optional>

namespace kivo {

// The composition root: every hook between the areas is made here, in one place, and handed to
// the object that uses it when that object is built: the shell's through the start-up (the root is
// its ShellWiring), the pages' controllers through the one page factory it gives the QML engine
// (PageControllers), the page controllers' own wires through their constructors. Nothing is filled
// later or "if empty": a hook set here is the hook. It is the refresh scheduler's steps too (handed
// to the start-up with the shell's wiring): the engine's over the start-up's parts, the store's
// pages; and what the connection asks of the pages.
class ClientRoot : public StartupAreas, public ShellWiring, public RefreshSteps, public ConnectionPages {
public:
    ClientRoot();
    ~ClientRoot() override;

    ShellWiring* shellWiring() override { return this; }

    // The tab frame's focus and state, to the running home page.
    void onWindowFocus() override;
    void onAppLifecycleChanged(Qt::ApplicationState state) override;
    // The upgrade's disconnect before the installer and the signed-in chat of its "contact us".
    QCoro::Task<> disconnectBeforeInstall() override;
    QString supportChatAddress() override;
    // The root route's order poll and forced refresh, over the store's parts.
    bool paymentPending() override;
    void startPendingOrderCheck() override;
    QCoro::Task<> refreshHomeForced() override;
    // The tray's node and mode items, to the running home page.
    TrayProxyActions trayProxyActions() override;
    RefreshSteps& refreshSteps() override { return *this; }
    ConnectionPages& connectionPages() override { return *this; }
    // Installs the profile's page controller and the sign-out; once the start-up has made its
    // parts, joins the store to them and gives the engine the one page factory.
    void attach(AppStartup& startup) override;
    // The store's and the notices' parts of the page factory, the window's notice popup and the home's order over these parts
    // (the start-up's, or a test host's).
    void joinStore(const StoreParts& parts);

    // The traffic-reset order the home's sheet starts, over the store's parts (none before).
    TrafficResetOrders* resetOrders() const { return resetOrders_.get(); }
    // What the home controller asks of the rest, over the start-up's parts.
    HomeWork& homeWork();

    QCoro::Task<bool> updateProfile(QString subscribeUrl) override;
    QHash<QString, ServerInfo> saveServerEntityMap() override;
    QCoro::Task<NodeGroupMap> loadNodeGroups() override;
    QCoro::Task<> refreshPlansPage(bool fetch) override;
    QCoro::Task<> refreshNoticesPage(bool bypassCache) override;

    // The connection's asks: the tab frame's switch, the scheduler's quick home refresh, the nodes
    // page's rebuild and open panel (its controller made when none runs), the tray's window.
    QCoro::Task<> switchTab(int tab) override;
    QCoro::Task<> refreshHome(bool force) override;
    void notifyNodesPage() override;
    void openNodesPanel(int panel) override;
    void showAndFocusWindow() override;

    // The start-up attached (null before).
    AppStartup* startup() const { return startup_; }
    // The nodes page's controller while there is one (the benchmarks press its latency test).
    NodesPageController* currentNodesPage() const;

private:
    ProfilePageController* newProfilePage();
    RefreshScheduler* scheduler() const { return store_ ? &store_->scheduler : nullptr; }
    // The start-up's connection state; none before its parts are made.
    HomeFlags* flags() const { return startup_ && startup_->parts() ? &startup_->parts()->flags : nullptr; }
    void join(const AppParts& parts);
    // The home controller the home tab's start made last; none before, and after a sign-out.
    HomeController* runningHome() const { return homeStart_ ? homeStart_->current() : nullptr; }
    // The start-up's parts; throws before they are made (no run starts before).
    const AppParts& parts() const;
    // The nodes page's work and its controller's making, over the start-up's parts.
    class NodesParts;
    // The home's asks and the connection's node operations, over the same.
    class HomeParts;
    // The home controller the home tab's start made: registered by name (its start runs) and told
    // to the notices' popup check.
    void adoptHome(HomeController* home);
    // Every page's controller, for the route host and the tab frame.
    class Pages;

    AppStartup* startup_ = nullptr;
    std::unique_ptr<SessionService> session_;
    std::optional<StoreParts> store_;
    std::unique_ptr<AccountPages> accountPages_;
    std::unique_ptr<StorePages> storePages_;
    std::unique_ptr<NoticesPages> noticesPages_;
    std::unique_ptr<HomeParts> homeParts_;
    std::unique_ptr<Invitations> invitations_;
    std::unique_ptr<TrafficResetOrders> resetOrders_;
    std::unique_ptr<NoticePopup> noticePopup_;
    std::unique_ptr<HomeStart> homeStart_;
    std::unique_ptr<NodesParts> nodesParts_;
    std::unique_ptr<Pages> pages_;
    FrameHooksToHome frameToHome_{[this] { return runningHome(); }};
};

} // namespace kivo
