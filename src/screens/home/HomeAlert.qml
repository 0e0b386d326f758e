pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN

// The home tab's alert dialogs in the plain style: a title, a text under it and a row of text
// actions at the end. Modal; closed by its actions, by Escape or by a tap outside.
//
//   title, text   the dialog's texts
//   actions       [{ text: "...", objectName: "...", action: () => ... }], start to end
Popup {
    id: alert

    property string title: ""
    property string text: ""
    property var actions: []

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 48)
    modal: true
    dim: true
    focus: true
    padding: 24
    bottomPadding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
    Overlay.modal: Rectangle { color: "#8A000000" }
    background: Rectangle {
        radius: 20
        color: AppTheme.baseTheme.cardColor
    }

    // The content is as wide as the dialog, so the text wraps to the dialog and not to the row of
    // actions, and the row sits at the end.
    contentData: Column {
        objectName: alert.objectName + "Content"
        width: alert.availableWidth
        spacing: 0

        AppText {
            objectName: alert.objectName + "Title"
            width: parent.width
            text: alert.title
            kind: MyTextType.TitleMedium
            weight: 700
        }
        Item { width: 1; height: 16 }
        AppText {
            objectName: alert.objectName + "Text"
            width: parent.width
            text: alert.text
            weight: 400
            lineHeightFactor: 1.2
        }
        Item { width: 1; height: 12 }
        Row {
            objectName: alert.objectName + "Actions"
            anchors.right: parent.right
            spacing: 4
            Repeater {
                model: alert.actions
                delegate: AppButton {
                    id: actionButton
                    required property var modelData
                    objectName: modelData.objectName
                    kind: MyButtonType.Text
                    pressAction: () => actionButton.modelData.action()
                    AppText {
                        text: actionButton.modelData.text
                        kind: MyTextType.TitleMedium
                        weight: 600
                        letterSpacingValue: 0.3
                        wrapMode: Text.NoWrap
                        textColor: AppTheme.baseTheme.colorScheme.primary
                    }
                }
            }
        }
    }

}
