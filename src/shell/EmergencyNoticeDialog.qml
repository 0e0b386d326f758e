pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The emergency notice in the standard alert style: the backend's text as it arrives (plain text),
// one "confirm" button; a tap outside closes it too. The start-up checks end when it closes.
Popup {
    id: dialog
    objectName: "emergencyNoticeDialog"

    readonly property var scheme: AppTheme.baseTheme.colorScheme

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 48)
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: SplashDialogs.emergencyNoticeOpen
    onClosed: SplashDialogs.closeEmergencyNotice()

    Component.onCompleted: SplashDialogs.attachHost(dialog)

    Overlay.modal: Rectangle { color: "#8A000000" }
    background: Rectangle {
        radius: 28
        color: AppTheme.dark ? "#2B2930" : "#F7F2FA"
    }

    contentItem: LazyContent {
        shown: dialog.visible
        sourceComponent: Component {
            Column {
                spacing: 16

                AppText {
                    objectName: "emergencyNoticeTitle"
                    width: parent.width
                    text: Translations.tr("emergency_notice", Translations.revision)
                    kind: MyTextType.HeadlineSmall
                }
                AppText {
                    objectName: "emergencyNoticeText"
                    width: parent.width
                    text: SplashDialogs.emergencyNoticeText
                    kind: MyTextType.BodyMedium
                    textColor: dialog.scheme.onSurfaceVariant
                }
                AppButton {
                    objectName: "emergencyNoticeConfirm"
                    anchors.right: parent.right
                    kind: MyButtonType.Text
                    pressAction: () => SplashDialogs.closeEmergencyNotice()
                    AppText {
                        text: Translations.tr("confirm", Translations.revision)
                        kind: MyTextType.LabelLarge
                        textColor: dialog.scheme.primary
                    }
                }
            }
        }
    }
}
