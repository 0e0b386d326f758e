import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A dashed horizontal line: dashes of 5 with gaps of 3, stroke 1, along the top of its area.
// Put it in a slot that gives it the width (Layout.fillWidth, or a width); only whole dashes are
// drawn and a line shorter than two dash periods draws nothing.
//
//   color       the dash colour (the pages pass the scheme's on-background colour)
//   height      2; 0 draws nothing
//
//   DashedDivider { width: parent.width; color: AppTheme.baseTheme.colorScheme.onBackground }
Item {
    id: divider

    property color color: AppTheme.baseTheme.colorScheme.onBackground
    property real dashLength: 5
    property real gapLength: 3
    property real strokeWidth: 1

    implicitWidth: 1
    implicitHeight: 2

    DashedOutlinePainter {
        objectName: "dashedPainter"
        anchors.fill: parent
        visible: divider.height > 0
        color: divider.color
        dashLength: divider.dashLength
        gapLength: divider.gapLength
        strokeWidth: divider.strokeWidth
        rectangle: false
    }
}
