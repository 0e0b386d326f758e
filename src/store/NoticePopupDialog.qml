pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The newest-notice popup over the window: the title "notification", the notice's text as plain,
// selectable text, and the actions "go_notice_center" and "ok". NoticePopup opens it; a tap outside
// closes it without an answer, so it comes back on the next resume.
Popup {
    id: dialog
    objectName: "noticePopupDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(340, (parent ? parent.width : 340) - 48)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    bottomPadding: 8

    readonly property color primary: AppTheme.theme.colorScheme.primary

    Component.onCompleted: NoticePopup.attachDialog(dialog)

    Overlay.modal: Rectangle { color: "#8A000000" }

    background: Rectangle {
        radius: 28
        color: AppTheme.dark ? "#FF2B2930" : "#FFF7F2FA"
    }

    // The one child is the content (sized by it), so the ids inside stay plain ids.
    LazyContent {
        width: dialog.availableWidth
        shown: dialog.visible
        sourceComponent: Component {
            Column {
                spacing: 0

                AppText {
                    objectName: "noticePopupTitle"
                    width: parent.width
                    text: Translations.tr("notification", Translations.revision)
                    kind: MyTextType.TitleMedium
                    weight: 700
                    lineHeightFactor: 1.2
                }
                Item { width: 1; height: 12 }
                Flickable {
                    width: parent.width
                    height: Math.min(popupText.implicitHeight, 360)
                    contentWidth: width
                    contentHeight: popupText.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // Plain text: the notice's markup other than line breaks shows as it is.
                    TextEdit {
                        id: popupText
                        objectName: "noticePopupText"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: NoticePopup.text
                        color: AppTheme.theme.colorScheme.onBackground
                        selectionColor: Kit.withAlpha(dialog.primary, 90)
                        font.family: AppTheme.theme.bodyLargeFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
                Item { width: 1; height: 16 }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    AppButton {
                        objectName: "noticePopupGoButton"
                        kind: MyButtonType.Text
                        pressAction: () => NoticePopup.goNoticeCenter()
                        AppText {
                            text: Translations.tr("go_notice_center", Translations.revision)
                            kind: MyTextType.TitleMedium
                            weight: 600
                            letterSpacingValue: 0.3
                            textColor: dialog.primary
                        }
                    }
                    AppButton {
                        objectName: "noticePopupOkButton"
                        kind: MyButtonType.Text
                        pressAction: () => NoticePopup.confirm()
                        AppText {
                            text: Translations.tr("ok", Translations.revision)
                            kind: MyTextType.TitleMedium
                            weight: 600
                            letterSpacingValue: 0.3
                            textColor: dialog.primary
                        }
                    }
                }
            }
        }
    }
}
