#include "app/AppAreas.h"

#include "account/ProfilePageController.h"
#include "screens/home/HomeController.h"
#include "shell/SplashController.h"

namespace kivo {

void joinHomeToAreas() {
    HomeHooks home = homeHooks();
    if (!home.openSupportChat)
        home.openSupportChat = [] {
            // The profile's own opening over the registered user and links; a controller of its
            // own, so the header's button does not start the profile tab's loads.
            ProfilePageController(ProfilePageController::Targets::fromRegistry()).openSupportChat();
        };
    setHomeHooks(std::move(home));
    // The start page's "contact us" is the profile's guest form of the same chat.
    setGuestSupportChatOpener(
        [] { ProfilePageController(ProfilePageController::Targets::fromRegistry()).openGuestSupportChat(); });
}

} // namespace kivo
