import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A decorated rectangle or circle around one child.
//
//   (child)        the content: the box's one child item
//   shape          AppBox.Rectangle (default) or AppBox.Circle (a circle ignores the radii)
//   radius         corner radius of a rectangle (4, Kit.radius)
//   cornerRadii    per-corner radii instead: ({topLeft: 16, topRight: 16, bottomRight: 0, bottomLeft: 0})
//   padding        on all four sides when no side is given (16); leftPadding, rightPadding,
//                  topPadding, bottomPadding override one side
//   margin         outer margin on all sides (0); leftMargin ... bottomMargin override one side
//   color          fill (the theme's card colour)
//   bordered       a 1 px border in the theme's divider colour
//   clipContent    clips the child to the box's rounded shape (anti-aliased)
//   clipMaskColor  what lies behind the box (the page's background): the rounded clip paints the
//                  corners outside the shape in it, a clip that every renderer draws
//   alignment      where the child sits (Qt.AlignCenter, Qt.AlignRight | Qt.AlignVCenter, ...);
//                  0 keeps it at the top left
//   width, height  fixed size; otherwise the child's size plus padding and margin
//   tapAction      a function; makes the box tappable (mouse, Enter, Space) without any ink
//
//   AppBox { radius: 24; leftPadding: 8; rightPadding: 8; topPadding: 12; bottomPadding: 12
//            AppText { text: "smart" } }
Item {
    id: box

    enum Shape { Rectangle, Circle }

    default property alias content: holder.data

    property int shape: AppBox.Rectangle
    property real radius: Kit.radius
    property var cornerRadii: undefined
    property real padding: 16
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property real margin: 0
    property real leftMargin: margin
    property real rightMargin: margin
    property real topMargin: margin
    property real bottomMargin: margin
    property color color: AppTheme.baseTheme.cardColor
    property bool bordered: false
    property bool clipContent: false
    property color clipMaskColor: AppTheme.theme.scaffoldBackgroundColor
    property int alignment: 0
    property var tapAction: null

    readonly property bool tappable: typeof tapAction === "function"

    function runTap() {
        const action = tapAction
        if (typeof action === "function")
            action()
    }
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool perCorner: shape === AppBox.Rectangle && cornerRadii !== undefined && cornerRadii !== null

    implicitWidth: (child ? child.implicitWidth : 0) + leftPadding + rightPadding + leftMargin + rightMargin
    implicitHeight: (child ? child.implicitHeight : 0) + topPadding + bottomPadding + topMargin + bottomMargin
    activeFocusOnTab: tappable

    Rectangle {
        id: plain
        objectName: "appBoxBackground"
        visible: !box.perCorner
        x: box.leftMargin
        y: box.topMargin
        width: Math.max(0, box.width - box.leftMargin - box.rightMargin)
        height: Math.max(0, box.height - box.topMargin - box.bottomMargin)
        radius: box.shape === AppBox.Circle ? Math.min(width, height) / 2 : box.radius
        color: box.color
        border.width: box.bordered ? 1 : 0
        border.color: AppTheme.baseTheme.dividerColor
        antialiasing: true
    }

    RoundedBox {
        visible: box.perCorner
        x: plain.x
        y: plain.y
        width: plain.width
        height: plain.height
        topLeft: box.perCorner ? (box.cornerRadii.topLeft || 0) : 0
        topRight: box.perCorner ? (box.cornerRadii.topRight || 0) : 0
        bottomRight: box.perCorner ? (box.cornerRadii.bottomRight || 0) : 0
        bottomLeft: box.perCorner ? (box.cornerRadii.bottomLeft || 0) : 0
        fillColor: box.color
        borderColor: AppTheme.baseTheme.dividerColor
        borderWidth: box.bordered ? 1 : 0
    }

    Item {
        id: holder
        x: box.leftMargin + box.leftPadding
        y: box.topMargin + box.topPadding
        width: Math.max(0, box.width - box.leftMargin - box.rightMargin - box.leftPadding - box.rightPadding)
        height: Math.max(0, box.height - box.topMargin - box.bottomMargin - box.topPadding - box.bottomPadding)
        clip: box.clipContent

        onChildrenChanged: box.placeChildren()
    }

    CornerMask {
        objectName: "appBoxClipMask"
        visible: box.clipContent
        x: plain.x
        y: plain.y
        width: plain.width
        height: plain.height
        color: box.clipMaskColor
        topLeft: box.perCorner ? (box.cornerRadii.topLeft || 0) : plain.radius
        topRight: box.perCorner ? (box.cornerRadii.topRight || 0) : plain.radius
        bottomRight: box.perCorner ? (box.cornerRadii.bottomRight || 0) : plain.radius
        bottomLeft: box.perCorner ? (box.cornerRadii.bottomLeft || 0) : plain.radius
    }

    function placeChildren() {
        if (alignment === 0)
            return
        for (let i = 0; i < holder.children.length; ++i) {
            const c = holder.children[i]
            c.x = Qt.binding(function () {
                if (box.alignment & Qt.AlignRight) return holder.width - c.width
                if (box.alignment & Qt.AlignHCenter) return (holder.width - c.width) / 2
                return 0
            })
            c.y = Qt.binding(function () {
                if (box.alignment & Qt.AlignBottom) return holder.height - c.height
                if (box.alignment & Qt.AlignVCenter) return (holder.height - c.height) / 2
                return 0
            })
        }
    }
    onAlignmentChanged: placeChildren()
    Component.onCompleted: placeChildren()

    MouseArea {
        objectName: "appBoxTapArea"
        enabled: box.tappable
        visible: box.tappable
        anchors.fill: plain
        cursorShape: Qt.PointingHandCursor
        onClicked: box.runTap()
    }

    Keys.onReturnPressed: runTap()
    Keys.onEnterPressed: runTap()
    Keys.onSpacePressed: runTap()
}
