#include "app/AppAreas.h"

#include "account/ProfilePageController.h"
#include "data/ControllerRegistry.h"
#include "data/Orders.h"
#include "data/RecordControllers.h"
#include "screens/home/HomeController.h"
#include "shell/AppServices.h"
#include "shell/ShellSeams.h"
#include "shell/SplashController.h"
#include "shell/UpgradeController.h"
#include "store/StoreLinks.h"

#include <QPointer>

namespace kivo {

namespace {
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
} // namespace

void joinHomeToAreas() {
    HomeHooks home = homeHooks();
    if (!home.openSupportChat)
        home.openSupportChat = [] {
            // The profile's own opening over the registered user and links; a controller of its
            // own, so the header's button does not start the profile tab's loads.
            ProfilePageController(ProfilePageController::Targets::fromRegistry()).openSupportChat();
        };
    if (!home.createResetTrafficOrder) home.createResetTrafficOrder = orderTrafficReset;
    setHomeHooks(std::move(home));
    // The upgrade dialog's "contact us" is the header's chat: the signed-in user's address, handed
    // to the launcher by the dialog itself.
    if (!upgradeHooks().supportChatAddress)
        upgradeHooks().supportChatAddress = [] {
            const auto targets = ProfilePageController::Targets::fromRegistry();
            return supportChatAddress(targets.links, targets.user);
        };
    // The start page's "contact us" is the profile's guest form of the same chat.
    setGuestSupportChatOpener(
        [] { ProfilePageController(ProfilePageController::Targets::fromRegistry()).openGuestSupportChat(); });
}

} // namespace kivo
