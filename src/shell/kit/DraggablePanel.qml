import QtQuick

// A small element floating over a page: drag it anywhere, fling it, drop it on the removal
// target to hide it. On release it settles against the nearer side edge.
//
// The page owns the hidden flag. The panel writes `hidden` itself on a drop, which would break a
// plain binding, so the page keeps it in step with a Binding element plus a write-back:
//     Binding { target: panel; property: "hidden"; value: owner.flag }
//     onHiddenChanged: owner.flag = hidden
Item {
    id: panel
    objectName: "draggablePanel"

    // What the page gives.
    property Component body
    property Component panelChild
    property real panelWidth: 0.3 * screenWidth
    property real panelHeight: 0.3 * screenWidth
    property real startLeft: 0.7 * screenWidth
    property real startTop: 0.6 * screenHeight // -1 leaves a coordinate unset
    property bool hidden: false
    property Component targetChild: defaultTarget
    property real targetLeftPadding: 0
    property real targetTopPadding: 0
    property real targetRightPadding: 0
    property real targetBottomPadding: 100
    property int targetAlignment: Qt.AlignBottom | Qt.AlignHCenter
    property color targetTopColor: "#1FFFFFFF"
    property color targetBottomColor: "#FF9E9E9E"
    property real targetRadius: 50 // top corners only
    property real targetSize: 50
    property real targetSizeOver: 70
    property int targetSizeDuration: 200
    property int overlayDuration: 300
    property real flingFactor: 1.0

    // State.
    property real elementLeft: startLeft
    property real elementTop: startTop
    property bool dragEnabled: false
    property bool targetShown: false
    property bool overTarget: false
    readonly property real screenWidth: width
    readonly property real screenHeight: height

    // Only moves the user starts animate; the first placement, while the window is still
    // taking its size, does not.
    property bool placed: false
    // The curve of the element's next move: the settle curve when it ends at an edge. Chosen
    // from the destination before the position changes, because the position's animation starts
    // with whatever curve is set at that moment.
    property bool settleCurve: false

    implicitWidth: Window.width
    implicitHeight: Window.height
    clip: true

    function clampedLeft(a) {
        const most = screenWidth - panelWidth
        if (a >= most)
            return most
        return a > 0 ? a : 0
    }

    // The floor is the panel height, not 0, so a hard fling up keeps the element off the top bar.
    function clampedTop(a) {
        const most = screenHeight - panelHeight
        if (a >= most)
            return most
        return a > 0 ? a : panelHeight
    }

    function boxesOverlap(a, b) {
        if (!a || !b || a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
            return false
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    }

    function targetRect() {
        if (!targetBox.visible)
            return null
        return targetBox.mapToItem(panel, 0, 0, targetBox.width, targetBox.height)
    }

    // The element's box where it is heading, not where its animation has got to.
    function elementRect() {
        return Qt.rect(elementLeft === -1 ? 0 : elementLeft, elementTop === -1 ? 0 : elementTop, panelWidth, panelHeight)
    }

    function isAtEdge(left, top) {
        return top >= screenHeight - panelHeight || left >= screenWidth - panelWidth || top <= panelHeight || left <= 1
    }

    function moveTo(left, top) {
        settleCurve = isAtEdge(left, top)
        elementTop = top
        elementLeft = left
    }

    function dragTo(x, y) {
        if (!dragEnabled)
            return
        moveTo(clampedLeft(x), clampedTop(y - panelHeight))
        overTarget = boxesOverlap(targetRect(), elementRect())
    }

    // Flies by the release velocity, then settles against the nearer side: one move.
    function release(vx, vy) {
        targetShown = false
        let left = elementLeft
        let top = elementTop
        if (dragEnabled) {
            left = clampedLeft(left + vx / flingFactor)
            top = clampedTop(top + vy / flingFactor)
            if (overTarget)
                hidden = true
        }
        overTarget = false
        moveTo(left >= screenWidth / 2 ? screenWidth - panelWidth : 0, top)
    }

    // Release velocity from the last 100 ms of pointer samples; a pointer that rested before
    // letting go has none.
    property var samples: []
    function addSample(p) {
        const now = Date.now()
        samples = samples.filter(s => now - s.t <= 100).concat([{ "t": now, "x": p.x, "y": p.y }])
    }
    function releaseVelocity() {
        const now = Date.now()
        const recent = samples.filter(s => now - s.t <= 100)
        if (recent.length < 2 || now - recent[recent.length - 1].t > 40)
            return Qt.point(0, 0)
        const first = recent[0]
        const last = recent[recent.length - 1]
        const dt = (last.t - first.t) / 1000
        if (dt <= 0)
            return Qt.point(0, 0)
        return Qt.point((last.x - first.x) / dt, (last.y - first.y) / dt)
    }

    function insideElement(scenePoint) {
        const p = element.mapFromItem(null, scenePoint.x, scenePoint.y)
        return p.x >= 0 && p.y >= 0 && p.x < element.width && p.y < element.height
    }

    Loader {
        id: bodyLoader
        objectName: "panelBody"
        anchors.fill: parent
        sourceComponent: panel.body
    }

    Item {
        id: overlay
        objectName: "targetOverlay"
        visible: !panel.hidden && opacity > 0
        width: parent.width
        height: parent.height
        opacity: panel.targetShown ? 1 : 0
        y: panel.targetShown ? 0 : 2 * height
        clip: true

        Behavior on opacity {
            NumberAnimation {
                duration: panel.overlayDuration
                easing.type: Easing.Linear
            }
        }
        Behavior on y {
            NumberAnimation {
                duration: panel.overlayDuration
                easing.type: Easing.Linear
            }
        }

        // Rounded at the top only: the radius below the overlay's edge is clipped away, and
        // the gradient ends where the overlay does.
        Rectangle {
            objectName: "targetDecoration"
            width: parent.width
            height: parent.height + panel.targetRadius
            radius: panel.targetRadius
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: panel.targetTopColor
                }
                GradientStop {
                    position: overlay.height / Math.max(1, overlay.height + panel.targetRadius)
                    color: panel.targetBottomColor
                }
            }
        }

        Item {
            id: targetArea
            anchors.fill: parent
            anchors.leftMargin: panel.targetLeftPadding
            anchors.topMargin: panel.targetTopPadding
            anchors.rightMargin: panel.targetRightPadding
            anchors.bottomMargin: panel.targetBottomPadding

            Item {
                id: targetBox
                objectName: "targetBox"
                width: panel.overTarget ? panel.targetSizeOver : panel.targetSize
                height: width
                x: panel.targetAlignment & Qt.AlignLeft ? 0 : panel.targetAlignment & Qt.AlignRight ? targetArea.width - width : (targetArea.width - width) / 2
                y: panel.targetAlignment & Qt.AlignTop ? 0 : panel.targetAlignment & Qt.AlignBottom ? targetArea.height - height : (targetArea.height - height) / 2

                Behavior on width {
                    NumberAnimation {
                        duration: panel.targetSizeDuration
                        easing.type: Easing.Bezier
                        easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
                    }
                }

                Loader {
                    objectName: "targetChild"
                    anchors.fill: parent
                    sourceComponent: panel.targetChild
                }
            }
        }
    }

    Item {
        id: element
        objectName: "panelElement"
        visible: !panel.hidden
        width: panel.panelWidth
        height: panel.panelHeight
        x: panel.elementLeft === -1 ? 0 : panel.elementLeft
        y: panel.elementTop === -1 ? 0 : panel.elementTop

        Behavior on x {
            enabled: panel.placed
            NumberAnimation {
                duration: panel.targetShown ? 100 : 700
                easing.type: panel.settleCurve ? Easing.OutBounce : Easing.Bezier
                easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
            }
        }
        Behavior on y {
            enabled: panel.placed
            NumberAnimation {
                duration: panel.targetShown ? 100 : 700
                easing.type: panel.settleCurve ? Easing.OutBounce : Easing.Bezier
                easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
            }
        }

        Loader {
            objectName: "panelChild"
            anchors.fill: parent
            sourceComponent: panel.panelChild
        }

        // Beside the child's own tap area: both see the pointer, a drag takes it over.
        TapHandler {
            enabled: !panel.hidden
            onTapped: panel.dragEnabled = true
            onLongPressed: panel.dragEnabled = true
        }
        DragHandler {
            id: drag
            enabled: !panel.hidden
            target: null
            onActiveChanged: {
                const p = panel.mapFromItem(null, drag.centroid.scenePosition.x, drag.centroid.scenePosition.y)
                if (drag.active) {
                    panel.placed = true
                    panel.dragEnabled = true
                    panel.targetShown = true
                    panel.samples = []
                    panel.addSample(p)
                    panel.dragTo(p.x, p.y)
                } else {
                    const v = panel.releaseVelocity()
                    panel.release(v.x, v.y)
                }
            }
            onCentroidChanged: {
                if (!drag.active)
                    return
                const p = panel.mapFromItem(null, drag.centroid.scenePosition.x, drag.centroid.scenePosition.y)
                panel.addSample(p)
                panel.dragTo(p.x, p.y)
            }
        }
    }

    // A tap, long press or drag outside the element ends its drag mode. The watcher lies above
    // everything, so it sees the pointer even where the body takes it (a Flickable), and only
    // watches (a passive grab), so the body's own scrolling and taps go on as before. A tap or
    // long press counts when the pointer lets go without having dragged.
    Item {
        objectName: "pageWatch"
        anchors.fill: parent

        PointHandler {
            id: pagePoint
            enabled: !panel.hidden
            // Judged at the press: the element moves away from a pointer that drags it.
            property bool pressedOnElement: false
            onActiveChanged: {
                if (pagePoint.active)
                    pressedOnElement = panel.insideElement(pagePoint.point.scenePressPosition)
                else if (!pressedOnElement)
                    panel.dragEnabled = false
            }
            onPointChanged: {
                const pt = pagePoint.point
                if (!pagePoint.active || pressedOnElement)
                    return
                const d = Math.hypot(pt.scenePosition.x - pt.scenePressPosition.x, pt.scenePosition.y - pt.scenePressPosition.y)
                if (d > Qt.styleHints.startDragDistance)
                    panel.dragEnabled = false
            }
        }
    }

    Component {
        id: defaultTarget

        // A white ring around the close icon.
        Rectangle {
            id: ring
            objectName: "closeTarget"
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: "white"

            readonly property bool hasIconFont: {
                const all = Qt.fontFamilies()
                for (let i = 0; i < all.length; ++i) {
                    if (all[i] === "Material Icons")
                        return true
                }
                return false
            }

            Text {
                objectName: "closeIcon"
                visible: ring.hasIconFont
                anchors.centerIn: parent
                font.family: "Material Icons"
                font.pixelSize: ring.width * 0.5
                color: "white"
                text: "\ue16a"
            }
            // Without the icon font the same cross is drawn.
            Repeater {
                model: ring.hasIconFont ? 0 : 2
                Rectangle {
                    required property int index
                    anchors.centerIn: parent
                    width: parent.width * 0.42
                    height: 2
                    color: "white"
                    rotation: index === 0 ? 45 : -45
                }
            }
        }
    }
}
