#pragma once

// The store's part of the composition: its page controllers' entries, its part of the page factory
// and the root's order hooks.

#include "shell/PageControllers.h"
#include "shell/RootRoutes.h"
#include "store/CheckoutController.h"
#include "store/PlansPageController.h"
#include "store/StoreParts.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace kivo {

// The plans and checkout controllers' entries (made on first use, again after a removal), over
// these parts.
void installStorePages(const StoreParts& parts);

// The refresh scheduler's refresh of the plans page while there is one (its fetch flag; the page's
// own 12-hour gate stays in force).
QCoro::Task<> refreshOpenPlansPage(bool fetch);

// The root route's answers for a pending payment: whether the home page waits for one, the main
// frame's order poll of it, and the forced home refresh.
bool paymentPending(const StoreParts& parts);
void startPendingOrderCheck(const StoreParts& parts);
QCoro::Task<> refreshHomeForced(const StoreParts& parts);
// The three as the root route's hooks, for a host whose parts stand before its routes.
// The store's part of the page factory, over these parts: "/buy" gets a new checkout controller,
// "/notification" the notices controller there is (one the scheduler's refresh made stays after the
// page) else a new one, each new one bound to the route on top; the plans tab the registered plans
// controller (made on first use, again after a removal).
class StorePageControllers : public PageControllers {
public:
    explicit StorePageControllers(StoreParts parts, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(std::move(parts)) {}
    QObject* forRoute(const QString& route) override;
    QObject* forTab(int tab, QObject* host) override;

private:
    StoreParts parts_;
};

class StoreRouteHooks : public RootRouteHooks {
public:
    explicit StoreRouteHooks(StoreParts parts)
        : parts_(std::move(parts)) {}
    bool paymentPending() override;
    void startPendingOrderCheck() override;
    QCoro::Task<> refreshHomeForced() override;

private:
    StoreParts parts_;
};

} // namespace kivo
