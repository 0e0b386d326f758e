import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A thin bar showing a filled fraction.
//
//   value       the fraction; clamped to 0..1, not a number shows an empty track
//   barColor    the filled part (the scheme's primary)
//   trackColor  the whole track (the theme's divider colour)
//   height 4, corner radius 4; the width is the parent's or the given one
//
//   AppProgressBar { width: parent.width; value: 0.25; barColor: AppTheme.green }
Item {
    id: bar

    property real value: 0
    property color barColor: AppTheme.baseTheme.colorScheme.primary
    property color trackColor: AppTheme.baseTheme.dividerColor

    readonly property real fillWidth: Kit.barWidth(width, value)

    implicitWidth: 200
    implicitHeight: 4
    clip: true

    Rectangle {
        objectName: "progressTrack"
        anchors.fill: parent
        radius: 4
        color: bar.trackColor
    }

    Rectangle {
        objectName: "progressFill"
        width: bar.fillWidth
        height: parent.height
        radius: 4
        color: bar.barColor
        visible: width > 0
    }
}
