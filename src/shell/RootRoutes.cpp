/*
 * Links router events to the work done on returning home. onRootRouteChange acts only when
 * "/fullapp" newly comes on top. RootRouteObserver connects it to a Router: one handed to its
 * constructor, or, when QML builds the observer, the engine's Router, looked up in classBegin
 * together with the ShellPages hooks and app controller.
 */
#include "shell/RootRoutes.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "shell/QmlEngine.h"
#include "shell/SplashController.h"

#include <QQmlEngine>

namespace kivo {

void onRootRouteChange(const QString& current, bool becameCurrent, RootRouteHooks* hooks,
                       AppController* app) {
    try {
        // Events that leave the same route on top (the routes below it removed) start nothing
        // again: one return home is one poll start and at most one refresh.
        if (current != QLatin1String("/fullapp") || !becameCurrent) return;
        // The poll is started on every return home while a payment is pending, before the refresh
        // flag is read.
        if (hooks && hooks->paymentPending()) hooks->startPendingOrderCheck();
        if (app && app->refreshOnReturnHome()) {
            logInfo(lcShell()) << "返回首页, 强制刷新首页数据";
            if (hooks) spawn(hooks->refreshHomeForced(), QStringLiteral("refreshHomeOnReturn"));
            // Cleared even when there are no hooks, so one request of the flag causes at most one
            // refresh.
            app->setRefreshOnReturnHome(false);
        }
    } catch (const std::exception& e) {
        logWarning(lcShell()) << "路由回调失败:" << e.what();
    } catch (...) {
        logWarning(lcShell()) << "路由回调失败";
    }
}

RootRouteObserver::RootRouteObserver(Router* router, RootRouteHooks* hooks, AppController* app,
                                     QObject* parent)
    : QObject(parent)
    , hooks_(hooks)
    , app_(app) {
    if (router) follow(router);
}

void RootRouteObserver::classBegin() {
    // A router given to the constructor has already been connected; following again would run the
    // callback twice per event.
    if (following_) return;
    QQmlEngine* engine = qmlEngine(this);
    if (auto* pages = givenToQml<ShellPages>(engine)) {
        hooks_ = pages->rootRouteHooks();
        app_ = pages->controllers().app;
    }
    follow(exposedToQml<Router>(engine));
}

void RootRouteObserver::follow(Router* router) {
    if (!router) return;
    following_ = true;
    connect(router, &Router::routeEvent, this,
            [this](Router::Event, const QString& current, int currentId, int previousId) {
                // Example: the single Push of replaceAll carries a new id and counts as becoming
                // current; its Remove events carry equal ids and are ignored.
                onRootRouteChange(current, currentId != previousId, hooks_, app_);
            });
}

} // namespace kivo
