import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The pulsing dot: waves grow from the centre and fade out at the edge, behind a child that
// breathes (scale 0.9 .. 1.0) on a soft radial glow.
//
//   color       the waves' and the glow's colour (green 0xFF4CAF50)
//   (child)     the content, centred (the node card gives an empty 18-wide box)
//   duration    one wave period in ms (1500)
//   repeat      runs again and again (true); false runs once
//
//   RippleIndicator { Item { width: 18; height: 18 } }
Item {
    id: ripple

    default property alias content: holder.data

    property color color: AppTheme.green
    property int duration: 1500
    property bool repeat: true
    property alias t: painter.t

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    RipplePainter {
        id: painter
        objectName: "ripplePainter"
        anchors.fill: parent
        color: ripple.color
    }

    Item {
        anchors.centerIn: parent
        width: holder.childrenRect.width
        height: holder.childrenRect.height
        scale: Kit.rippleScale(painter.t)

        GradientDisc {
            anchors.fill: parent
            color: ripple.color
        }

        Item {
            id: holder
            anchors.fill: parent
        }
    }

    NumberAnimation {
        objectName: "rippleAnimation"
        target: painter
        property: "t"
        from: 0
        to: 1
        duration: ripple.duration
        loops: ripple.repeat ? Animation.Infinite : 1
        running: ripple.visible
    }
}
