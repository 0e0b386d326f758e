pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Shown when a link cannot be opened: explains it and lets the user copy the link. The link itself
// is not shown. Closed only by its buttons.
Popup {
    id: dialog
    objectName: "openUrlFailedDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(300, (parent ? parent.width : 300) - 48)
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    visible: OpenUrl.dialogOpen

    readonly property color primaryColor: "#C5558E"

    Component.onCompleted: OpenUrl.attachDialog(dialog)

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 1.1; to: 1; duration: 100; easing.type: Easing.OutCubic }
    }

    Overlay.modal: Rectangle {
        color: "#66000000"
    }

    background: Rectangle {
        radius: 14
        color: "#F7F7F7"
    }

    contentItem: LazyContent {
        shown: dialog.visible
        sourceComponent: Component {
            Column {
                spacing: 0

                Column {
                    width: parent.width
                    padding: 20
                    bottomPadding: 18
                    spacing: 0

                    Text {
                        objectName: "openUrlFailedTitle"
                        width: parent.width - 40
                        text: Translations.tr("open_url_failed_title", Translations.revision)
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        lineHeight: 1.2
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: "#1C1B1F"
                    }
                    Item { width: 1; height: 16 }
                    Text {
                        objectName: "openUrlFailedContent"
                        width: parent.width - 40
                        text: Translations.tr("open_url_failed_content", Translations.revision)
                        font.pixelSize: 14
                        font.weight: Font.Normal
                        lineHeight: 1.2
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: "#1C1B1F"
                    }
                    Item { width: 1; height: 4 }
                    Text {
                        objectName: "openUrlFailedStatus"
                        width: parent.width - 40
                        text: OpenUrl.statusText
                        color: OpenUrl.statusColor
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        lineHeight: 1.2
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }

                Rectangle { width: parent.width; height: 1; color: "#DDDDDD" }

                Row {
                    width: parent.width
                    height: 46

                    AbstractButton {
                        objectName: "openUrlFailedCopyButton"
                        width: (parent.width - 1) / 2
                        height: parent.height
                        onClicked: OpenUrl.copyLink()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        contentItem: Text {
                            text: Translations.tr("open_url_failed_copy", Translations.revision)
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.3
                            color: dialog.primaryColor
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                    }
                    Rectangle { width: 1; height: parent.height; color: "#DDDDDD" }
                    AbstractButton {
                        objectName: "openUrlFailedConfirmButton"
                        width: (parent.width - 1) / 2
                        height: parent.height
                        onClicked: OpenUrl.closeDialog()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        contentItem: Text {
                            text: Translations.tr("confirm", Translations.revision)
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.3
                            color: dialog.primaryColor
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
