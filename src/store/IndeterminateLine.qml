import QtQuick
import KivoVPN.Shell.Theme

// A thin line with a segment sweeping along it: work without a known end (the plans' refresh).
Item {
    id: line

    property bool running: true
    property color color: AppTheme.baseTheme.colorScheme.primary

    implicitHeight: 2
    clip: true

    Rectangle {
        anchors.fill: parent
        color: line.color
        opacity: 0.2
    }
    Rectangle {
        id: segment
        width: line.width * 0.35
        height: line.height
        color: line.color
        NumberAnimation on x {
            running: line.running && line.visible
            from: -segment.width
            to: line.width
            duration: 1200
            loops: Animation.Infinite
            easing.type: Easing.InOutQuad
        }
    }
}
