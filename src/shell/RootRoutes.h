#pragma once

#include "shell/Router.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

namespace kivo {

class AppController;

// What the root's route callback needs from areas built later: the composition root implements it
// and hands it in, so the root cannot leave one of them out.
class RootRouteHooks {
public:
    virtual ~RootRouteHooks() = default;
    // HomeController.paymentPending.
    virtual bool paymentPending() = 0;
    // The main-frame order poll of the order flow.
    virtual void startPendingOrderCheck() = 0;
    // The quick home refresh, forced.
    virtual QCoro::Task<> refreshHomeForced() = 0;
};

// The root's route callback: when "/fullapp" has just become the current route, starts the order
// poll while a payment is pending, and runs one forced home refresh when `app` asks for it on the
// return home (the flag is cleared). Without hooks (a host with no areas above the shell) only the
// flag is read. Never throws.
void onRootRouteChange(const QString& current, bool becameCurrent, RootRouteHooks* hooks,
                       AppController* app = nullptr);

// Calls onRootRouteChange on every route event of a Router, with its hooks and app controller. The
// root holds one (RootApp.qml), which follows the Router its QML engine was given, with the hooks
// and controllers of the engine's ShellPages; C++ hands them in.
class RootRouteObserver : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit RootRouteObserver(Router* router = nullptr, RootRouteHooks* hooks = nullptr,
                               AppController* app = nullptr, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

private:
    void follow(Router* router);
    bool following_ = false;
    RootRouteHooks* hooks_;
    QPointer<AppController> app_;
};

} // namespace kivo
