import QtQuick
import QtQuick.Controls
import KivoVPN

// Shown for the error route and in place of any view that fails to build.
Rectangle {
    objectName: "noInternetPage"
    color: "#F6F6F6"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u26A0"
            font.pixelSize: 64
            color: "#C5558E"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "internetErrorText"
            text: Translations.tr("internet_error", Translations.revision)
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "exitButton"
            text: Translations.tr("exit", Translations.revision)
            font.bold: true
            onClicked: AppLifecycle.quitNow()
        }
    }
}
