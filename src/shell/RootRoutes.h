#pragma once

#include "shell/Router.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace kivo {

// What the root's route callback needs from areas built later. An empty hook does nothing (and an
// empty paymentPending reads false); each area fills its hook at start-up.
struct RootRouteHooks {
    // HomeController.paymentPending.
    std::function<bool()> paymentPending;
    // The main-frame order poll of the order flow.
    std::function<void()> startPendingOrderCheck;
    // The quick home refresh, forced.
    std::function<QCoro::Task<>()> refreshHomeForced;
};
RootRouteHooks& rootRouteHooks();

// The root's route callback: when "/fullapp" has just become the current route, starts the order
// poll while a payment is pending, and runs one forced home refresh when AppController asks for
// it on the return home (the flag is cleared). Never throws.
void onRootRouteChange(const QString& current, bool becameCurrent, const RootRouteHooks& hooks);

// Calls onRootRouteChange on every route event of the Router, with rootRouteHooks(). The root
// holds one (RootApp.qml).
class RootRouteObserver : public QObject {
    Q_OBJECT
public:
    explicit RootRouteObserver(QObject* parent = nullptr);
};

} // namespace kivo
