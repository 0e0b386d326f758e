import QtQuick
import QtQuick.Shapes

// A filled rectangle with its own radius per corner and an optional border, for AppBox.
Shape {
    id: box

    property real topLeft: 0
    property real topRight: 0
    property real bottomRight: 0
    property real bottomLeft: 0
    property color fillColor: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0

    readonly property real half: borderWidth / 2
    readonly property real maxR: Math.max(0, Math.min(width, height) / 2 - half)
    function r(v) { return Math.max(0, Math.min(v, maxR)) }

    antialiasing: true

    ShapePath {
        fillColor: box.fillColor
        strokeColor: box.borderWidth > 0 ? box.borderColor : "transparent"
        strokeWidth: box.borderWidth > 0 ? box.borderWidth : -1
        startX: box.half + box.r(box.topLeft)
        startY: box.half
        PathLine { x: box.width - box.half - box.r(box.topRight); y: box.half }
        PathArc {
            x: box.width - box.half; y: box.half + box.r(box.topRight)
            radiusX: box.r(box.topRight); radiusY: box.r(box.topRight)
        }
        PathLine { x: box.width - box.half; y: box.height - box.half - box.r(box.bottomRight) }
        PathArc {
            x: box.width - box.half - box.r(box.bottomRight); y: box.height - box.half
            radiusX: box.r(box.bottomRight); radiusY: box.r(box.bottomRight)
        }
        PathLine { x: box.half + box.r(box.bottomLeft); y: box.height - box.half }
        PathArc {
            x: box.half; y: box.height - box.half - box.r(box.bottomLeft)
            radiusX: box.r(box.bottomLeft); radiusY: box.r(box.bottomLeft)
        }
        PathLine { x: box.half; y: box.half + box.r(box.topLeft) }
        PathArc {
            x: box.half + box.r(box.topLeft); y: box.half
            radiusX: box.r(box.topLeft); radiusY: box.r(box.topLeft)
        }
    }
}
