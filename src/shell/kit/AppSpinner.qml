import QtQuick
import KivoVPN.Shell.Theme

// An indeterminate progress circle: a turning arc.
//
//   size         diameter (16)
//   strokeWidth  line width (2)
//   color        the scheme's primary
//
//   AppSpinner { size: 30; color: AppTheme.baseTheme.colorScheme.primary }
Item {
    id: spinner

    property real size: 16
    property real strokeWidth: 2
    property color color: AppTheme.baseTheme.colorScheme.primary

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: arc
        anchors.fill: parent
        antialiasing: true
        property real sweep: 0.75
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = spinner.strokeWidth
            ctx.strokeStyle = spinner.color
            ctx.lineCap = "round"
            const r = Math.max(0, Math.min(width, height) / 2 - spinner.strokeWidth / 2)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2 * sweep)
            ctx.stroke()
        }
        Connections {
            target: spinner
            function onColorChanged() { arc.requestPaint() }
            function onStrokeWidthChanged() { arc.requestPaint() }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
