import QtQuick
import KivoVPN

// The buy warnings of the plans tab (the current plan still valid, out of data, without expiry, a
// data reset): "confirm" starts the order of the card's plan.
StoreAlert {
    id: dialog
    objectName: "subscribeWarningDialog"

    property var planId: 0

    title: Translations.tr("subscribe_warn", Translations.revision)
    cancelText: Translations.tr("cancel", Translations.revision)
    confirmText: Translations.tr("confirm", Translations.revision)
}
