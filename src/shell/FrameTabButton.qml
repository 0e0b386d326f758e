import QtQuick
import QtQuick.Templates as T
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// One button of the tab frame's bar: the selected tab is a pill with its icon and label in the
// primary colour (it does not react); any other tab is its icon alone, and a tap switches to it.
//
//   controller   the frame's MainFrameController
//   theme        the frame's theme
//   frameWidth   the width the buttons' widths follow
//   index        the tab, 0 .. 3
//   glyph        the icon's character in the installed Material font
T.AbstractButton {
    id: button

    required property var controller
    required property var theme
    required property real frameWidth
    required property int index
    required property int glyph

    // The installed Material font (its family).
    readonly property var materialFont: IconGlyphs.material("")
    readonly property bool selected: controller !== null && controller.tabIndex === index

    width: controller ? controller.tabButtonWidth(frameWidth, selected) : 0
    height: parent ? parent.height : 44
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    onClicked: if (!selected) controller.tapTab(index)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Rectangle {
        objectName: "tabPill"
        anchors.fill: parent
        radius: height / 2
        visible: button.selected
        color: button.theme.colorScheme.primary
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        visible: !button.selected && (button.hovered || button.visualFocus)
        color: Kit.withAlpha(button.theme.colorScheme.primary, 30)
    }
    Row {
        anchors.centerIn: parent
        spacing: 6
        // The glyph itself: the font's ligatures (AppIcon's `material` names) do not draw here.
        Text {
            objectName: "tabIcon"
            anchors.verticalCenter: parent.verticalCenter
            text: String.fromCodePoint(button.glyph)
            font.family: button.materialFont.family
            font.pixelSize: 20
            textFormat: Text.PlainText
            color: button.selected ? button.theme.colorScheme.onPrimary : button.theme.colorScheme.onBackground
        }
        AppText {
            objectName: "tabLabel"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.selected
            text: button.controller ? Translations.tr(button.controller.tabLabelKeys()[button.index], Translations.revision) : ""
            weight: 700
            textColor: button.theme.colorScheme.onPrimary
            wrapMode: Text.NoWrap
        }
    }
}
