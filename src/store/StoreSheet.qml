import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme

// A bottom sheet over the window: rises from the bottom edge with rounded top corners and closes
// on a tap outside it, Escape or the router's back (Router.popGlobalRoute). Its children are the
// content, in a column that scrolls when it is taller than the window allows.
//
//   StoreSheet { id: sheet; AppText { text: "..." } }   ...   sheet.show()
Popup {
    id: sheet

    default property alias content: body.data
    readonly property real maxHeight: parent ? parent.height * 0.85 : 600

    // Opens through the router, so its back closes the sheet first.
    function show() { Router.showOverlay(sheet) }

    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.min(column.implicitHeight + topPadding + bottomPadding, maxHeight)
    // How far the sheet has risen (0 to 1); y stays a binding, so a sheet whose content grows after
    // it opened still ends at the bottom edge.
    property real reveal: 0
    y: parent ? parent.height - height * reveal : 0
    modal: true
    focus: true
    dim: true
    padding: 20
    topPadding: 28
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "reveal"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "reveal"; to: 0; duration: 150; easing.type: Easing.InCubic }
    }

    Overlay.modal: Rectangle { color: "#66000000" }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: AppTheme.theme.scaffoldBackgroundColor
        }
        // Square bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: AppTheme.theme.scaffoldBackgroundColor
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 36
            height: 4
            radius: 2
            color: AppTheme.theme.dividerColor
        }
    }

    // Not inside the deferred contentItem, so the alias can name it.
    readonly property Column column: Column {
        id: body
        width: sheet.availableWidth
        spacing: 8
    }

    contentItem: Flickable {
        clip: true
        contentWidth: width
        contentHeight: sheet.column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Component.onCompleted: sheet.column.parent = contentItem
    }
}
