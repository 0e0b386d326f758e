/*
 * Navigation helpers for the store's pages. One pushes the purchase route. One pops back to
 * "/fullapp" only while it is still on the stack. One starts a main-frame tab switch as a spawned
 * task, or logs when there is no frame.
 */
#include "store/StoreLinks.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"

namespace kivo {
namespace {
const QString kMainFrame = QStringLiteral("/fullapp");
} // namespace

void openPurchasePage(Router& router) {
    router.push(QStringLiteral("/buy"));
}

void backToMainFrame(Router& router) {
    if (!router.stack().contains(kMainFrame)) {
        logInfo(lcStore()) << "主页面已不在路由中, 不再返回";
        return;
    }
    router.popUntil(kMainFrame);
}

void switchMainFrameTab(MainFrameController* frame, int tab) {
    if (!frame) {
        logInfo(lcStore()) << "无法切换到标签页" << tab;
        return;
    }
    spawn(frame->switchTab(tab), QStringLiteral("switchTab"));
}

} // namespace kivo
