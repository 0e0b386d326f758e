#pragma once

// The store's C++ types as QML sees them (QML_FOREIGN).

#include "shell/QmlEngine.h"
#include "store/CheckoutController.h"
#include "store/PaymentQr.h"
#include "store/PlansPageController.h"
#include "store/StoreSetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

struct PlansPageControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlansPageController)
    QML_NAMED_ELEMENT(PlansPageController)
    QML_UNCREATABLE("found through StorePages")
};

struct CheckoutControllerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CheckoutController)
    QML_NAMED_ELEMENT(CheckoutController)
    QML_UNCREATABLE("created through StorePages")
};

struct PaymentQrCodeForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PaymentQrCode)
    QML_NAMED_ELEMENT(PaymentQrCode)
};

// The one the composition root gave the engine; a host without one gets one without parts.
struct StorePagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::StorePages)
    QML_NAMED_ELEMENT(StorePages)
    QML_SINGLETON
public:
    static StorePages* create(QQmlEngine* engine, QJSEngine*) {
        if (auto* given = givenToQml<StorePages>(engine)) return given;
        return new StorePages(std::nullopt, engine);
    }
};

} // namespace kivo::qml
