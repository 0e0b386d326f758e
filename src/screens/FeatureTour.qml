import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A feature tour over the window: the screen dimmed but for a rounded hole around one view at a
// time, its text in a bubble beside it, and a button that moves on (the last step's closes the
// tour). A tap anywhere moves on too; Escape ends the tour.
//
//   start(steps)   steps: [{ item: Item, text: "...", order: n }]; the invisible ones are left out.
//                  False when nothing is left to show.
//   buttonText     function(order) -> the button's text for a step's order
//   current        the index of the step shown (-1 while closed)
Popup {
    id: tour
    objectName: "featureTour"

    property var steps: []
    property var buttonText: function (order) { return "" }
    property int current: -1
    readonly property var step: current >= 0 && current < steps.length ? steps[current] : null
    // The hole around the step's view, in window coordinates.
    property rect hole: Qt.rect(0, 0, 0, 0)
    readonly property real holePadding: 6

    signal finished()

    function start(list) {
        steps = (list || []).filter(s => s && s.item && s.item.visible && s.item.width > 0)
        if (steps.length === 0)
            return false
        current = 0
        placeHole()
        open()
        return true
    }
    function next() {
        if (current < steps.length - 1) {
            ++current
            placeHole()
        } else {
            close()
        }
    }
    function placeHole() {
        if (!step || !step.item) {
            hole = Qt.rect(0, 0, 0, 0)
            return
        }
        const p = step.item.mapToItem(null, 0, 0)
        hole = Qt.rect(p.x - holePadding, p.y - holePadding, step.item.width + 2 * holePadding,
                       step.item.height + 2 * holePadding)
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: null
    onClosed: {
        current = -1
        finished()
    }
    onWidthChanged: placeHole()
    onHeightChanged: placeHole()

    Item {
        anchors.fill: parent

        // The mask: the whole window with the hole cut out.
        Shape {
            objectName: "tourMask"
            anchors.fill: parent
            ShapePath {
                fillColor: "#B3000000"
                strokeWidth: -1
                fillRule: ShapePath.OddEvenFill
                PathSvg {
                    path: {
                        const w = tour.width, h = tour.height
                        const r = Math.min(12, tour.hole.width / 2, tour.hole.height / 2)
                        const x = tour.hole.x, y = tour.hole.y, hw = tour.hole.width, hh = tour.hole.height
                        let d = "M0 0 H" + w + " V" + h + " H0 Z"
                        if (hw > 0 && hh > 0)
                            d += " M" + (x + r) + " " + y + " H" + (x + hw - r) + " A" + r + " " + r + " 0 0 1 " + (x + hw) + " " + (y + r)
                                 + " V" + (y + hh - r) + " A" + r + " " + r + " 0 0 1 " + (x + hw - r) + " " + (y + hh)
                                 + " H" + (x + r) + " A" + r + " " + r + " 0 0 1 " + x + " " + (y + hh - r)
                                 + " V" + (y + r) + " A" + r + " " + r + " 0 0 1 " + (x + r) + " " + y + " Z"
                        return d
                    }
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: tour.next()
        }

        Rectangle {
            id: bubble
            objectName: "tourBubble"
            readonly property bool below: tour.hole.y + tour.hole.height + 12 + height <= tour.height - 8
            x: Math.max(12, Math.min(tour.width - width - 12, tour.hole.x + tour.hole.width / 2 - width / 2))
            y: below ? tour.hole.y + tour.hole.height + 12 : Math.max(8, tour.hole.y - 12 - height)
            width: Math.min(300, tour.width - 24)
            height: bubbleColumn.implicitHeight + 24
            radius: 12
            color: AppTheme.baseTheme.cardColor

            Column {
                id: bubbleColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                AppText {
                    objectName: "tourText"
                    width: parent.width
                    text: tour.step ? tour.step.text : ""
                    lineHeightFactor: 1.3
                }
                AppButton {
                    objectName: "tourButton"
                    anchors.right: parent.right
                    cornerRadius: 16
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 6
                    bottomPadding: 6
                    pressAction: () => tour.next()
                    AppText {
                        objectName: "tourButtonText"
                        text: tour.step ? tour.buttonText(tour.step.order) : ""
                        weight: 700
                        wrapMode: Text.NoWrap
                        textColor: AppTheme.baseTheme.colorScheme.onPrimary
                    }
                }
            }
        }
    }
}
