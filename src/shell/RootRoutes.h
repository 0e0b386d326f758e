#pragma once

#include "shell/Router.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <functional>

namespace kivo {

// What the root's route callback needs from areas built later, handed in by the composition root.
// An empty hook does nothing (and an empty paymentPending reads false).
struct RootRouteHooks {
    // HomeController.paymentPending.
    std::function<bool()> paymentPending;
    // The main-frame order poll of the order flow.
    std::function<void()> startPendingOrderCheck;
    // The quick home refresh, forced.
    std::function<QCoro::Task<>()> refreshHomeForced;
};

// The root's route callback: when "/fullapp" has just become the current route, starts the order
// poll while a payment is pending, and runs one forced home refresh when AppController asks for
// it on the return home (the flag is cleared). Never throws.
void onRootRouteChange(const QString& current, bool becameCurrent, const RootRouteHooks& hooks);

// Calls onRootRouteChange on every route event of a Router, with its hooks. The root holds one
// (RootApp.qml), which follows the Router its QML engine was given, with the hooks of the engine's
// ShellPages; C++ hands both in.
class RootRouteObserver : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit RootRouteObserver(Router* router = nullptr, RootRouteHooks hooks = {},
                               QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

private:
    void follow(Router* router);
    bool following_ = false;
    RootRouteHooks hooks_;
};

} // namespace kivo
