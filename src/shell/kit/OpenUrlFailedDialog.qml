import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Shown when a link cannot be opened: explains it and lets the user copy the link; the status line
// says how the copy went. The link itself is not shown. Closed only by its actions.
AppAlert {
    id: dialog
    objectName: "openUrlFailedDialog"
    partName: "openUrlFailed"
    visible: OpenUrl.dialogOpen
    title: Translations.tr("open_url_failed_title", Translations.revision)
    text: Translations.tr("open_url_failed_content", Translations.revision)
    statusLine: true
    statusText: OpenUrl.statusText
    statusColor: OpenUrl.statusColor
    actionColor: AppTheme.colorPair.accent
    actions: [
        { text: Translations.tr("open_url_failed_copy", Translations.revision),
          objectName: "openUrlFailedCopyButton", action: () => OpenUrl.copyLink() },
        { text: Translations.tr("confirm", Translations.revision),
          objectName: "openUrlFailedConfirmButton", action: () => OpenUrl.closeDialog() }
    ]

    Component.onCompleted: OpenUrl.attachDialog(dialog)
}
