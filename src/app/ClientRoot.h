#pragma once

#include "account/ProfilePageController.h"
#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/Startup.h"
#include "store/NoticesSetup.h"
#include "store/StoreSetup.h"

#include <memory>
#include <optional>

namespace kivo {

// The composition root: every hook between the areas is made here, in one place, and handed to
// the object that uses it when that object is built: the shell's through the start-up
// (shellWiring), the page factories through the QML engine (attach), the page controllers through
// their constructors. Nothing is filled later or "if empty": a hook set here is the hook.
class ClientRoot : public StartupAreas {
public:
    ClientRoot();
    ~ClientRoot() override;

    ShellWiring shellWiring() override;
    // Installs the profile's page controller and the sign-out; once the start-up has made its
    // parts, joins the store to them and gives the engine the page factories.
    void attach(AppStartup& startup) override;
    // The store's page entries, its QML factories and the home's order over these parts (the
    // start-up's, or a test host's).
    void joinStore(const StoreParts& parts);

    HomeHooks homeHooks();
    NodesPageHooks nodesPageHooks();
    ProfileHooks profileHooks();
    FrameHooks frameHooks();
    UpgradeHooks upgradeHooks();
    RootRouteHooks rootRouteHooks();

    // The start-up attached (null before).
    AppStartup* startup() const { return startup_; }

private:
    ProfilePageController* newProfilePage();
    RefreshScheduler* scheduler() const { return store_ ? &store_->scheduler : nullptr; }
    AppController* app() const { return store_ ? store_->controllers.app : nullptr; }
    // The start-up's connection and its flags; none before its parts are made.
    Connection* connection() const { return startup_ && startup_->parts() ? &startup_->parts()->connection : nullptr; }
    HomeFlags* flags() const { return startup_ && startup_->parts() ? &startup_->parts()->flags : nullptr; }
    void join(const AppParts& parts);

    AppStartup* startup_ = nullptr;
    std::optional<StoreParts> store_;
    std::unique_ptr<StorePages> storePages_;
    std::unique_ptr<NoticesPages> noticesPages_;
    std::unique_ptr<HomeStart> homeStart_;
    std::unique_ptr<NodesStart> nodesStart_;
};

} // namespace kivo
