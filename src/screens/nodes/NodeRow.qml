import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Screens

// One node of a group panel: its name (translated server text, in the primary colour when
// selected) with its latency chip, the speed line of an optimized node, and the selection radio.
// A tap on the row or on the radio selects the node; hovering and pressing tint the row.
// The delegate of a NodeRowModel; the panel gives the group's index and the page controller.
Item {
    id: row
    objectName: "nodeRow_" + groupIndex + "_" + index

    required property int index
    required property string name
    required property string title
    required property bool selected
    required property bool chipShown
    required property color chipColor
    required property string chipText
    required property bool chipIcon
    required property string speedLine

    property int groupIndex: -1
    property NodesPageController controller: null

    readonly property color primary: AppTheme.baseTheme.colorScheme.primary

    width: ListView.view ? ListView.view.width : 0
    height: Math.max(52, content.implicitHeight + 20) + 1

    Rectangle {
        anchors.fill: parent
        color: Kit.withAlpha(row.primary, 50)
        visible: area.containsMouse || area.pressed
    }

    Column {
        id: content
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - radio.width - 32
        spacing: 2

        Row {
            spacing: 4
            width: parent.width
            AppText {
                objectName: "nodeTitle"
                width: Math.min(implicitWidth, parent.width - (chip.visible ? chip.width + 4 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                weight: 700
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
                textColor: row.selected ? row.primary : AppTheme.baseTheme.colorScheme.onBackground
            }
            Rectangle {
                id: chip
                objectName: "latencyChip"
                visible: row.chipShown
                anchors.verticalCenter: parent.verticalCenter
                width: chipRow.implicitWidth + 8
                height: chipRow.implicitHeight + 4
                radius: 4
                color: row.chipColor
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 2
                    NodesGlyph {
                        objectName: "latencyChipIcon"
                        visible: row.chipIcon
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: 0xE5CA
                        size: 12
                        color: "white"
                    }
                    AppText {
                        objectName: "latencyChipText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.chipText
                        size: 10
                        weight: 700
                        wrapMode: Text.NoWrap
                        textColor: "white"
                    }
                }
            }
        }
        AppText {
            objectName: "nodeSpeedLine"
            visible: row.speedLine.length > 0
            width: parent.width
            text: row.speedLine
            size: 11
            weight: 600
            dimmed: true
        }
    }

    // The radio: its value is the row's index, the group's value the row's when selected.
    Rectangle {
        id: radio
        objectName: "nodeRadio"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 2
        border.color: row.selected ? row.primary : Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 140)
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: row.primary
            visible: row.selected
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.baseTheme.dividerColor
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: if (row.controller) row.controller.onNodeRowTapped(row.groupIndex, row.index)
    }
}
