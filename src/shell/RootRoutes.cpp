#include "shell/RootRoutes.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "shell/QmlEngine.h"

#include <QQmlEngine>

namespace kivo {

RootRouteHooks& rootRouteHooks() {
    static RootRouteHooks hooks;
    return hooks;
}

void onRootRouteChange(const QString& current, bool becameCurrent, const RootRouteHooks& hooks) {
    try {
        // Events that leave the same route on top (the routes below it removed) start nothing
        // again: one return home is one poll start and at most one refresh.
        if (current != QLatin1String("/fullapp") || !becameCurrent) return;
        if (hooks.paymentPending && hooks.paymentPending() && hooks.startPendingOrderCheck)
            hooks.startPendingOrderCheck();
        auto* app = registry().find<AppController>();
        if (app && app->refreshOnReturnHome()) {
            logInfo(lcShell()) << "返回首页, 强制刷新首页数据";
            if (hooks.refreshHomeForced)
                spawn(hooks.refreshHomeForced(), QStringLiteral("refreshHomeOnReturn"));
            app->setRefreshOnReturnHome(false);
        }
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "路由回调失败:" << e.what();
    } catch (...) {
        logWarning(lcShell()) << "路由回调失败";
    }
}

RootRouteObserver::RootRouteObserver(Router* router, QObject* parent)
    : QObject(parent) {
    if (router) follow(router);
}

void RootRouteObserver::classBegin() {
    if (!following_) follow(exposedToQml<Router>(qmlEngine(this)));
}

void RootRouteObserver::follow(Router* router) {
    if (!router) return;
    following_ = true;
    connect(router, &Router::routeEvent, this,
            [](Router::Event, const QString& current, int currentId, int previousId) {
                onRootRouteChange(current, currentId != previousId, rootRouteHooks());
            });
}

} // namespace kivo
