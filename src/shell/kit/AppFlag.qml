import QtQuick
import KivoVPN.Shell.Kit

// A country flag for a two-letter region code, cropped to fill its box (36 × 24 by default).
// Nothing is drawn for a code without a flag.
//
//   AppFlag { regionCode: "HK" }
Item {
    id: flag

    property string regionCode: ""
    readonly property url source: FlagImages.url(regionCode)

    implicitWidth: 36
    implicitHeight: 24

    Image {
        objectName: "flagImage"
        anchors.fill: parent
        source: flag.source
        sourceSize.width: Math.max(flag.width, flag.height * 4 / 3) * 2
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }
}
