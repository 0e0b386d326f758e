#pragma once

// The store's part of the composition: its lazy page controllers, the root's order hooks, and the
// entry through which its QML pages find their controllers.

#include "shell/RootRoutes.h"
#include "store/CheckoutController.h"
#include "store/PlansPageController.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace kivo {

// Fills the plans and checkout entries of the page-controller registrars. Call once before the
// start-up runs.
void installStorePages();

// The root route's hooks for a pending payment: the main frame's order poll, and the forced home
// refresh of the registered scheduler; for the composition root.
RootRouteHooks storeRouteHooks();

// QML: StorePages.plansPageController() gives the registered plans page controller (created on
// first use); StorePages.beginCheckout() registers a new checkout controller bound to the route on
// top ("/buy"), so it closes with the page.
class StorePages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE kivo::PlansPageController* plansPageController() const;
    Q_INVOKABLE kivo::CheckoutController* beginCheckout() const;
    // The support chat, for the signed-in user or a guest; started, not awaited.
    Q_INVOKABLE void openSupportChat() const;
    Q_INVOKABLE void openGuestSupportChat() const;
    // An installed asset ("images/placeholder.png") as a file URL.
    Q_INVOKABLE QUrl assetUrl(const QString& relativePath) const;
};

} // namespace kivo
