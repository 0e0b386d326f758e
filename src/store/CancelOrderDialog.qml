import QtQuick
import KivoVPN

// Asked before cancelling an order that used a coupon.
StoreAlert {
    objectName: "cancelOrderDialog"
    title: Translations.tr("cancel_order", Translations.revision)
    message: Translations.tr("cancel_order_warn_coupon", Translations.revision)
    cancelText: Translations.tr("cancel_cencel", Translations.revision)
    confirmText: Translations.tr("confirm_cancel", Translations.revision)
}
