import QtQuick
import KivoVPN

// A round icon button of the nodes tab: a Material glyph that may turn (busy icons turn with the
// home controller's spin value). Without a pressAction it only shows.
//
//   NodesIconButton { objectName: "refreshButton"; glyph: 0xE52F; pressAction: () => controller.onNodesRefreshTapped() }
Item {
    id: button

    property int glyph: 0
    property color color: AppTheme.baseTheme.colorScheme.primary
    property real iconSize: 22
    // Turns: 0 .. 1 is one whole turn.
    property real turn: 0
    property var pressAction: null
    readonly property bool tappable: typeof pressAction === "function"

    implicitWidth: 36
    implicitHeight: 36
    activeFocusOnTab: tappable

    function runPress() {
        const action = pressAction
        if (typeof action === "function")
            action()
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Kit.withAlpha(button.color, 40)
        visible: button.tappable && (area.containsMouse || area.pressed || button.activeFocus)
    }

    NodesGlyph {
        anchors.centerIn: parent
        glyph: button.glyph
        size: button.iconSize
        color: button.color
        rotation: button.turn * 360
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.tappable
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.runPress()
    }

    Keys.onReturnPressed: runPress()
    Keys.onEnterPressed: runPress()
    Keys.onSpacePressed: runPress()
}
