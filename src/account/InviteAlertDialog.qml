pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The invite dialog after a connect: "never_show_again" stores the wish and closes; the share
// button closes, makes sure of the invitation code and opens the share sheet. A tap outside closes
// it without any effect.
Popup {
    id: dialog
    objectName: "inviteAlertDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(340, (parent ? parent.width : 340) - 48)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    bottomPadding: 8

    readonly property color primary: AppTheme.theme.colorScheme.primary

    Component.onCompleted: Invitations.attachDialog(dialog)

    Overlay.modal: Rectangle { color: "#8A000000" }

    background: Rectangle {
        radius: 28
        color: AppTheme.dark ? "#FF2B2930" : "#FFF7F2FA"
    }

    LazyContent {
        width: dialog.availableWidth
        shown: dialog.visible
        sourceComponent: Component {
            Column {
                spacing: 12

                AppText {
                    objectName: "inviteAlertTitle"
                    width: parent.width
                    text: Translations.tr("share_alert_window_title", Translations.revision)
                    kind: MyTextType.TitleMedium
                    weight: 700
                }
                AppText {
                    objectName: "inviteAlertContent"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Translations.tr("share_alert_window_content", Translations.revision)
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    AppButton {
                        objectName: "inviteNeverShowButton"
                        kind: MyButtonType.Text
                        pressAction: () => Invitations.onNeverShowAgain()
                        AppText {
                            text: Translations.tr("never_show_again", Translations.revision)
                            weight: 600
                            textColor: dialog.primary
                        }
                    }
                    AppButton {
                        objectName: "inviteShareButton"
                        kind: MyButtonType.Text
                        pressAction: () => Invitations.onDialogShare()
                        AppText {
                            text: Translations.tr("share_alert_window_share_button_text", Translations.revision)
                            weight: 600
                            textColor: dialog.primary
                        }
                    }
                }
            }
        }
    }
}
