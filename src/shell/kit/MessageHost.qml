import QtQuick
import QtQuick.Controls
import KivoVPN.Shell

// The window's floating message bar: one message at a time, detached from the bottom edge.
// It takes no input, so the page under it stays usable. It lives in the window's overlay above
// every popup, so a message shows over an open sheet or dialog and its dimmed backdrop.
Item {
    id: host
    objectName: "messageHost"
    parent: Overlay.overlay
    anchors.fill: parent
    z: 1000000

    Component.onCompleted: Messages.attachHost(host)

    Rectangle {
        id: bar
        objectName: "messageBar"
        visible: Messages.showing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 24
        height: label.implicitHeight + 28
        radius: 6
        color: Messages.color
        clip: true

        Text {
            id: label
            objectName: "messageText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: Messages.text
            color: Messages.textColor
            font.pixelSize: 14
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        NumberAnimation on opacity {
            id: entry
            from: 0
            to: 1
            duration: 150
            easing.type: Easing.OutCubic
        }
    }

    Connections {
        target: Messages
        function onChanged() {
            if (Messages.showing)
                entry.restart()
        }
    }
}
