#pragma once

// The flows a home controller shares with other pages, made as a host without the composition
// root makes them: invitations over the user given, a reset order and a support chat over nothing.

#include "data/InstallSettings.h"
#include "data/Orders.h"
#include "screens/home/HomeController.h"
#include "shell/Invitations.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"

namespace kivo::test {

struct HomeServicesKit {
    explicit HomeServicesKit(UserController* user = nullptr)
        : invitations({user, nullptr, nullptr, nullptr})
        , chat(settings, openUrl, user) {}
    HomeController::Services over(HomeWork& work) { return {work, invitations, resetOrders, chat}; }

    Invitations invitations;
    TrafficResetOrders resetOrders{{}};
    InstallSettings settings;
    OpenUrl openUrl;
    SupportChat chat;
};

} // namespace kivo::test
