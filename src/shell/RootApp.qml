import QtQuick
import KivoVPN

// The root view: routes, theme and pages are mounted here.
Rectangle {
    objectName: "rootApp"
    color: "#F6F6F6"

    Text {
        anchors.centerIn: parent
        text: AppInfo.appName
        font.pixelSize: 28
        color: "#C5558E"
    }
}
