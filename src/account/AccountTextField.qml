import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// One field of the account forms: a floating label, an icon in front, an optional button at the
// end, and the validator's message under it.
//
//   label          the field's name
//   icon           a Material icon name in front ("mail_outline")
//   text           the text (two-way through textEdited)
//   errorText      the message under the field; empty when valid
//   obscured       shows dots instead of the text
//   trailing       an item at the end (the password's eye button)
//   accepted()     Enter in the field
Column {
    id: field

    property string label: ""
    property string icon: ""
    property alias text: input.text
    property string errorText: ""
    property bool obscured: false
    property alias trailing: trailingHolder.data
    property alias input: input
    signal accepted()
    signal edited(string text)

    readonly property var scheme: AppTheme.baseTheme.colorScheme
    readonly property color lineColor: errorText.length > 0 ? scheme.error
        : input.activeFocus ? scheme.primary : AppTheme.theme.dividerColor

    spacing: 4

    Rectangle {
        width: field.width
        height: 56
        radius: 8
        color: "transparent"
        border.width: input.activeFocus ? 2 : 1
        border.color: field.lineColor

        AppIcon {
            id: leading
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            material: field.icon
            size: 20
            color: field.lineColor === AppTheme.theme.dividerColor ? field.scheme.onSurfaceVariant : field.lineColor
        }
        AppText {
            id: floatingLabel
            readonly property bool raised: input.activeFocus || input.text.length > 0
            x: leading.x + leading.width + 12
            y: raised ? 6 : (parent.height - height) / 2
            text: field.label
            kind: raised ? MyTextType.BodySmall : MyTextType.BodyLarge
            textColor: field.lineColor === AppTheme.theme.dividerColor ? field.scheme.onSurfaceVariant : field.lineColor
            wrapMode: Text.NoWrap
            Behavior on y { NumberAnimation { duration: 120 } }
        }
        TextInput {
            id: input
            objectName: field.objectName + "Input"
            anchors.left: floatingLabel.left
            anchors.right: trailingHolder.left
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            height: 24
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            selectByMouse: true
            echoMode: field.obscured ? TextInput.Password : TextInput.Normal
            color: field.scheme.onBackground
            selectionColor: field.scheme.primary
            font.family: AppTypography.family
            font.pixelSize: 16
            onAccepted: field.accepted()
            onTextEdited: field.edited(text)
        }
        Item {
            id: trailingHolder
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        MouseArea {
            anchors.fill: parent
            anchors.rightMargin: trailingHolder.width + 4
            cursorShape: Qt.IBeamCursor
            acceptedButtons: Qt.NoButton
        }
        TapHandler { onTapped: input.forceActiveFocus() }
    }
    AppText {
        objectName: field.objectName + "Error"
        visible: field.errorText.length > 0
        leftPadding: 12
        width: field.width
        text: field.errorText
        kind: MyTextType.BodySmall
        textColor: field.scheme.error
    }
}
