pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The invite share sheet: a bottom sheet with "share_bonus", the bonus line, the copy status, the
// promotional text in a bordered box and the buttons "share_now" and copy. Share data without the
// language's texts shows the failed-build view instead.
Popup {
    id: sheet
    objectName: "inviteShareSheet"
    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    height: Math.min(implicitHeight, parent ? parent.height * 0.8 : 600)
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16
    bottomPadding: 40

    readonly property color primary: AppTheme.theme.colorScheme.primary

    Component.onCompleted: Invitations.attachSheet(sheet)
    onOpened: {
        const p = sheet.contentItem.mapToGlobal(0, 0)
        Invitations.setAnchor(Qt.rect(p.x, p.y, sheet.width, sheet.height))
    }

    Overlay.modal: Rectangle { color: "#8A000000" }

    background: AppBox {
        color: AppTheme.theme.scaffoldBackgroundColor
        cornerRadii: ({topLeft: 16, topRight: 16, bottomRight: 0, bottomLeft: 0})
        padding: 0
    }

    LazyContent {
        width: sheet.availableWidth
        shown: sheet.visible
        sourceComponent: Component {
            Column {
                spacing: 12

                // The stand-in for a view that fails to build.
                AppText {
                    objectName: "inviteSheetFailed"
                    visible: !Invitations.sheetBuilt
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Translations.tr("load_failed", Translations.revision)
                    dimmed: true
                }

                Column {
                    visible: Invitations.sheetBuilt
                    width: parent.width
                    spacing: 12

                    AppText {
                        objectName: "inviteSheetHeading"
                        text: Translations.tr("share_bonus", Translations.revision)
                        kind: MyTextType.TitleMedium
                        weight: 700
                    }
                    AppText {
                        objectName: "inviteSheetBonus"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: Invitations.bonusText
                        dimmed: true
                    }
                    AppText {
                        objectName: "inviteSheetStatus"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Invitations.copyStatus
                        textColor: Invitations.statusColor
                        weight: 700
                    }
                    Rectangle {
                        width: parent.width
                        height: Math.min(scriptText.implicitHeight + 32, 220)
                        radius: 25
                        color: "transparent"
                        border.color: "#FFBDBDBD"
                        border.width: 1
                        Flickable {
                            anchors.fill: parent
                            anchors.margins: 16
                            contentWidth: width
                            contentHeight: scriptText.implicitHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            AppText {
                                id: scriptText
                                objectName: "inviteSheetScript"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: Invitations.script
                            }
                        }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 16
                        AppButton {
                            objectName: "inviteShareNowButton"
                            elevation: 2
                            pressAction: () => Invitations.shareInviteText()
                            AppText {
                                text: Translations.tr("share_now", Translations.revision)
                                weight: 600
                                textColor: "white"
                            }
                        }
                        AppButton {
                            objectName: "inviteCopyButton"
                            elevation: 2
                            pressAction: () => Invitations.copyInviteText()
                            AppText {
                                text: Invitations.copyStatus === "" ? Translations.tr("click_to_copy", Translations.revision)
                                                                     : Invitations.copyStatus
                                weight: 600
                                textColor: "white"
                            }
                        }
                    }
                }
            }
        }
    }
}
