/*
 * Exposes three store types to QML under their own names through QML_FOREIGN gadgets. The two
 * controllers are marked uncreatable, and their messages say pages get them from PageControllers.
 * PaymentQrCode carries no such mark.
 */
#pragma once

// The store's C++ types as QML sees them (QML_FOREIGN).

#include "store/CheckoutController.h"
#include "store/PaymentQr.h"
#include "store/PlansPageController.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct PlansPageControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlansPageController)
    QML_NAMED_ELEMENT(PlansPageController)
    QML_UNCREATABLE("the plans tab gets it from PageControllers")
};

struct CheckoutControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CheckoutController)
    QML_NAMED_ELEMENT(CheckoutController)
    QML_UNCREATABLE("the purchase page gets it from PageControllers")
};

struct PaymentQrCodeForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PaymentQrCode)
    QML_NAMED_ELEMENT(PaymentQrCode)
};

} // namespace kivo::qml
