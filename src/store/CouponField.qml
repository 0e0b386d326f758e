import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// A plan card's coupon field: one line with a hint, and the validator's message under it.
//
//   text        the field's text (set it to replace what is shown)
//   errorText   the message under the field; empty when valid
//   edited(text) the user changed the text
Column {
    id: field

    property string text: ""
    property string errorText: ""
    property alias input: input
    signal edited(string text)

    readonly property var scheme: AppTheme.baseTheme.colorScheme
    readonly property color lineColor: errorText.length > 0 ? scheme.error
        : input.activeFocus ? scheme.primary : AppTheme.theme.dividerColor

    spacing: 2

    onTextChanged: if (input.text !== text) input.text = text

    Rectangle {
        width: field.width
        height: 40
        radius: 20
        color: AppTheme.dark ? "#1F1F1F" : "#F3F3F3"
        border.width: 1
        border.color: field.lineColor

        StoreIcon {
            id: leading
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "local_offer"
            size: 16
            color: field.scheme.onSurfaceVariant
        }
        TextInput {
            id: input
            objectName: field.objectName + "Input"
            anchors.left: leading.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            selectByMouse: true
            color: field.scheme.onBackground
            selectionColor: field.scheme.primary
            font.family: AppTypography.family
            font.pixelSize: 13
            text: field.text
            onTextEdited: field.edited(text)
        }
        AppText {
            anchors.left: input.left
            anchors.right: input.right
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text.length === 0
            text: Translations.tr("coupon_hint", Translations.revision)
            kind: MyTextType.BodySmall
            textColor: field.scheme.onSurfaceVariant
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }
    AppText {
        objectName: field.objectName + "Error"
        width: field.width
        leftPadding: 12
        visible: field.errorText.length > 0
        text: field.errorText
        kind: MyTextType.BodySmall
        textColor: field.scheme.error
    }
}
