import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// One payment method of the purchase page in a bordered box: its radio, its icon (the placeholder
// when there is none or it does not load) and its name. The box itself does not react to taps.
AppBox {
    id: row

    property int value: -1
    property int groupValue: -1
    property string name: ""
    property string icon: ""
    signal chosen()

    readonly property url placeholder: AppInfo.assetUrl("images/placeholder.png")

    bordered: true
    radius: 8
    padding: 4
    rightPadding: 12
    color: "transparent"

    RowLayout {
        width: row.width - row.leftPadding - row.rightPadding
        spacing: 8
        PlanRadio {
            objectName: "methodRadio"
            value: row.value
            groupValue: row.groupValue
            onChosen: row.chosen()
        }
        Image {
            id: iconImage
            objectName: "methodIcon"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            sourceSize.width: 60
            sourceSize.height: 60
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            // A failed or missing icon shows the placeholder instead.
            property bool failed: false
            readonly property bool showingPlaceholder: failed || row.icon.length === 0
            source: showingPlaceholder ? row.placeholder : row.icon
            onStatusChanged: if (status === Image.Error && !showingPlaceholder) failed = true
            // While the icon is still on its way (a slow or unreachable host), the placeholder too.
            Image {
                anchors.fill: parent
                sourceSize: iconImage.sourceSize
                fillMode: Image.PreserveAspectFit
                source: row.placeholder
                visible: iconImage.status === Image.Loading
            }
        }
        AppText {
            objectName: "methodName"
            Layout.fillWidth: true
            text: row.name
            kind: MyTextType.BodyMedium
            weight: 600
        }
    }
}
