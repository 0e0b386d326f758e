import QtQuick
import QtQuick.Templates as T
import KivoVPN

// A round icon button of the home header: the icon in the primary colour, a soft circle under it
// on hover and press.
//
//   set, code     the icon, as AppIcon takes it
//   iconSize      the glyph's size (20)
//   busy          the turning busy icon instead, without an action
//   turn          the busy icon's turn, 0..1 (HomeController.spinValue)
//   turns         turns the icon and what lies over it (the bell's swing)
//   pressAction   a function; without one (or while busy) the button does nothing
//   (children)    drawn over the icon, turned with it (the bell's badge)
T.AbstractButton {
    id: button

    property int set: IconSet.FontAwesome
    property int code: 0
    property real iconSize: 20
    property bool busy: false
    property real turn: 0
    property real turns: 0
    property var pressAction: null
    default property alias overlay: extra.data

    readonly property color primary: AppTheme.baseTheme.colorScheme.primary

    enabled: !busy && typeof pressAction === "function"
    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    onClicked: {
        const action = pressAction
        if (typeof action === "function")
            action()
    }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: width / 2
        color: Kit.withAlpha(button.primary, button.pressed ? 50 : (button.hovered || button.visualFocus) ? 28 : 0)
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
            size: button.iconSize
            color: button.primary
        }
        AppIcon {
            objectName: button.objectName + "BusyIcon"
            visible: button.busy
            anchors.centerIn: parent
            set: IconSet.FontAwesome
            code: 0xE1D4
            size: button.iconSize
            color: button.primary
            rotation: button.turn * 360
        }
        Item {
            id: extra
            anchors.fill: parent
        }
    }
}
