import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The buy warnings of the plans tab (the current plan still valid, out of data, without expiry, a
// data reset): "confirm" starts the order of the card's plan.
AppAlert {
    id: dialog
    objectName: "subscribeWarningDialog"

    property var planId: 0
    signal confirmed()

    title: Translations.tr("subscribe_warn", Translations.revision)
    actionColor: AppTheme.colorPair.accent
    lineColor: AppTheme.theme.dividerColor
    // Escape is the cancel button.
    cancelAction: () => dialog.close()
    actions: [
        { text: Translations.tr("cancel", Translations.revision), objectName: "subscribeWarningDialogCancel",
          action: () => dialog.close() },
        { text: Translations.tr("confirm", Translations.revision), objectName: "subscribeWarningDialogConfirm",
          action: () => { dialog.close(); dialog.confirmed() } }
    ]
}
