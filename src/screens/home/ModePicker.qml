pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Screens

// A mode picker of the connect card: the label (red mode icon, the mode's name, a chevron) opens a
// menu of the two modes with their explanations; the current one is drawn in the primary colour.
// The menu closes before the chosen mode's handler runs.
Item {
    id: picker

    // The picker's menu rows, its label and its handlers (a ModePickerModel).
    required property ModePickerModel modes

    readonly property alias menu: menu

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    AppBox {
        id: label
        objectName: picker.objectName + "Label"
        radius: 24
        leftPadding: 8
        rightPadding: 8
        topPadding: 12
        bottomPadding: 12
        tapAction: () => menu.open()

        Row {
            spacing: 4
            Repeater {
                model: picker.modes.labelIcons
                delegate: AppIcon {
                    required property var modelData
                    required property int index
                    visible: index === picker.modes.labelIconIndex
                    anchors.verticalCenter: parent.verticalCenter
                    set: modelData.set
                    code: modelData.code
                    size: 14
                    color: AppTheme.red
                }
            }
            AppText {
                objectName: picker.objectName + "Text"
                anchors.verticalCenter: parent.verticalCenter
                text: picker.modes.labelText
                kind: MyTextType.BodySmall
                weight: 700
                lineHeightFactor: 1.2
                wrapMode: Text.NoWrap
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                set: IconSet.Feather
                code: 0xE92E
                size: 14
            }
        }
    }

    Popup {
        id: menu
        objectName: picker.objectName + "Menu"
        // Where the label is: the menu opens over it, kept inside the window.
        x: 0
        y: 0
        width: Math.min(240, (picker.Window.window ? picker.Window.window.width : 400) - 16)
        margins: 8
        padding: 8
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            radius: 16
            color: AppTheme.theme.scaffoldBackgroundColor
            border.width: 1
            border.color: AppTheme.baseTheme.dividerColor
        }

        contentData: Column {
            spacing: 0

            Repeater {
                model: picker.modes
                delegate: Item {
                    id: row
                    required property int index
                    required property string title
                    required property string explanation
                    required property int iconSet
                    required property int iconCode
                    required property bool current
                    required property real gapAfter

                    readonly property color tone: current ? AppTheme.baseTheme.colorScheme.primary
                                                          : AppTheme.baseTheme.colorScheme.onBackground
                    objectName: picker.objectName + "Item" + index
                    width: menu.availableWidth
                    height: itemColumn.height + 16 + gapAfter

                    Rectangle {
                        width: parent.width
                        height: itemColumn.height + 16
                        radius: 8
                        color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.primary, tap.containsMouse ? 24 : 0)
                    }
                    Column {
                        id: itemColumn
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 2
                        Row {
                            spacing: 4
                            AppIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                set: row.iconSet
                                code: row.iconCode
                                size: 14
                                color: row.tone
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.title
                                weight: 700
                                wrapMode: Text.NoWrap
                                textColor: row.tone
                            }
                        }
                        AppText {
                            width: parent.width
                            text: row.explanation
                            kind: MyTextType.BodySmall
                            weight: 700
                            maximumLineCount: 10
                            elide: Text.ElideRight
                            textColor: row.tone
                        }
                    }
                    MouseArea {
                        id: tap
                        width: parent.width
                        height: itemColumn.height + 16
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            menu.close()
                            picker.modes.choose(row.index)
                        }
                    }
                }
            }
        }
    }
}
