import QtQuick
import QtQuick.Templates as T
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A round icon button: the icon in the primary colour, a soft circle under it on hover, press and
// keyboard focus. Without a pressAction (or while busy) it only shows.
//
//   set, code     the icon, as AppIcon takes it (IconSet.FontAwesome by default)
//   material      or: a Material icon by name, as AppIcon takes it
//   color         the icon's colour (the scheme's primary)
//   iconSize      the glyph's size (20; compact 22)
//   turn          the icon's turn, 0..1 (a busy icon turns with HomeController.spinValue)
//   busy          the turning busy icon instead, without an action
//   turns         turns the icon and what lies over it (the bell's swing)
//   compact       36 px instead of 40, one strength of circle, the pointing hand, reached by Tab
//                 only (the nodes tab's headers)
//   pressAction   a function run on a tap, Return, Enter or Space
//   (children)    drawn over the icon, turned with it (the bell's badge)
//
//   AppIconButton { objectName: "refreshButton"; code: 0xF01E; pressAction: () => home.onSubscriptionRefreshTapped() }
T.AbstractButton {
    id: button

    property int set: IconSet.FontAwesome
    property int code: 0
    property string material: ""
    property color color: AppTheme.baseTheme.colorScheme.primary
    property bool compact: false
    property real iconSize: compact ? 22 : 20
    property real turn: 0
    property bool busy: false
    property real turns: 0
    property var pressAction: null
    default property alias overlay: extra.data

    enabled: !busy && typeof pressAction === "function"
    implicitWidth: compact ? 36 : 40
    implicitHeight: compact ? 36 : 40
    hoverEnabled: true
    focusPolicy: compact ? Qt.TabFocus : Qt.StrongFocus
    onClicked: {
        const action = pressAction
        if (typeof action === "function")
            action()
    }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: width / 2
        color: Kit.withAlpha(button.color, button.compact
            ? (button.enabled && (button.hovered || button.pressed || button.activeFocus) ? 40 : 0)
            : button.pressed ? 50 : (button.hovered || button.visualFocus) ? 28 : 0)
    }

    HoverHandler {
        enabled: button.compact
        cursorShape: Qt.PointingHandCursor
    }

    // The icon and what lies over it, turned together.
    Item {
        anchors.fill: parent
        rotation: button.turns * 360

        AppIcon {
            objectName: button.objectName + "Icon"
            visible: !button.busy
            anchors.centerIn: parent
            set: button.set
            code: button.code
            material: button.material
            size: button.iconSize
            color: button.color
            rotation: button.turn * 360
        }
        AppIcon {
            objectName: button.objectName + "BusyIcon"
            visible: button.busy
            anchors.centerIn: parent
            set: IconSet.FontAwesome
            code: 0xE1D4
            size: button.iconSize
            color: button.color
            rotation: button.turn * 360
        }
        Item {
            id: extra
            anchors.fill: parent
        }
    }
}
