import QtQuick
import QtQuick.Controls
import KivoVPN

// An alert in the iOS-like style of the app's dialogs: a title, one text and two text buttons,
// closed only by them. "confirm" closes the alert, then reports confirmed().
//
//   StoreAlert { title: ...; message: ...; cancelText: ...; confirmText: ...; onConfirmed: ... }
Popup {
    id: alert

    property string title: ""
    property string message: ""
    property string cancelText: ""
    property string confirmText: ""
    signal confirmed()
    // Escape is the cancel button.
    readonly property var cancelAction: () => alert.close()

    readonly property color primaryColor: "#C5558E"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(300, (parent ? parent.width : 300) - 48)
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 1.1; to: 1; duration: 100; easing.type: Easing.OutCubic }
    }

    Overlay.modal: Rectangle { color: "#66000000" }

    background: Rectangle {
        radius: 14
        color: AppTheme.dark ? "#2C2C2E" : "#F7F7F7"
    }

    contentItem: Column {
        spacing: 0

        Column {
            width: parent.width
            padding: 20
            bottomPadding: 18
            spacing: 16

            AppText {
                objectName: alert.objectName + "Title"
                width: parent.width - 40
                text: alert.title
                kind: MyTextType.TitleMedium
                weight: 700
                lineHeightFactor: 1.2
                horizontalAlignment: Text.AlignHCenter
            }
            AppText {
                objectName: alert.objectName + "Message"
                width: parent.width - 40
                text: alert.message
                weight: 400
                lineHeightFactor: 1.2
            }
        }

        Rectangle { width: parent.width; height: 1; color: AppTheme.theme.dividerColor }

        Row {
            width: parent.width
            height: 46

            AbstractButton {
                objectName: alert.objectName + "Cancel"
                width: (parent.width - 1) / 2
                height: parent.height
                onClicked: alert.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: AppText {
                    text: alert.cancelText
                    kind: MyTextType.TitleMedium
                    weight: 600
                    letterSpacingValue: 0.3
                    textColor: alert.primaryColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
            Rectangle { width: 1; height: parent.height; color: AppTheme.theme.dividerColor }
            AbstractButton {
                objectName: alert.objectName + "Confirm"
                width: (parent.width - 1) / 2
                height: parent.height
                onClicked: {
                    alert.close()
                    alert.confirmed()
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: AppText {
                    text: alert.confirmText
                    kind: MyTextType.TitleMedium
                    weight: 600
                    letterSpacingValue: 0.3
                    textColor: alert.primaryColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
        }
    }
}
