import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Asked before cancelling an order that used a coupon.
AppAlert {
    id: dialog
    objectName: "cancelOrderDialog"

    signal confirmed()

    title: Translations.tr("cancel_order", Translations.revision)
    text: Translations.tr("cancel_order_warn_coupon", Translations.revision)
    actionColor: AppTheme.colorPair.accent
    lineColor: AppTheme.theme.dividerColor
    // Escape is the cancel button.
    cancelAction: () => dialog.close()
    actions: [
        { text: Translations.tr("cancel_cencel", Translations.revision), objectName: "cancelOrderDialogCancel",
          action: () => dialog.close() },
        { text: Translations.tr("confirm_cancel", Translations.revision), objectName: "cancelOrderDialogConfirm",
          action: () => { dialog.close(); dialog.confirmed() } }
    ]
}
