#pragma once

// The store's part of the composition: the root's order hooks, and its part of the page factory.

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

class ControllerRegistry;

// The root route's answers for a pending payment: whether the home page waits for one, the main
// frame's order poll of it, and the forced home refresh.
bool paymentPending(const StoreParts& parts);
void startPendingOrderCheck(const StoreParts& parts);
QCoro::Task<> refreshHomeForced(const StoreParts& parts);
// The three as the root route's hooks, for a host whose parts stand before its routes.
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

// The store's part of the page factory: the plans tab gets the plans page controller (made on first
// use and again after the sign-out removed it), "/buy" a new checkout controller bound to the route
// on top, so it closes with the page. Both are held under their class names in `pages`, where the
// route and the sign-out remove them. Made by the composition root with the store's parts; a host
// without them gets no controller.
class StorePages : public PageControllers {
    Q_OBJECT
public:
    explicit StorePages(std::optional<StoreParts> parts, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(std::move(parts)) {}
    StorePages(StoreParts parts, ControllerRegistry& pages, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(std::move(parts))
        , pages_(&pages) {}
    QObject* forRoute(const QString& route) override;
    QObject* forTab(int tab, QObject* host) override;
    PlansPageController* plansPageController() const;
    CheckoutController* beginCheckout() const;
    // The refresh scheduler's refresh of the plans page while there is one (its fetch flag; the
    // page's own 12-hour gate stays in force).
    QCoro::Task<> refreshPlansPage(bool fetch) const;

private:
    std::optional<StoreParts> parts_;
    ControllerRegistry* pages_ = nullptr;
};

} // namespace kivo
