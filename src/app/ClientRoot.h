#pragma once

#include "account/ProfilePageController.h"
#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/Startup.h"

#include <memory>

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
    // Installs the areas' page controllers and the sign-out, and gives the engine the home and nodes
    // page factories.
    void attach(AppStartup& startup) override;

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

    AppStartup* startup_ = nullptr;
    std::unique_ptr<HomeStart> homeStart_;
    std::unique_ptr<NodesStart> nodesStart_;
};

} // namespace kivo
