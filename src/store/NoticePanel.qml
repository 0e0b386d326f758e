import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// One notice of the notification page: a header (title, up to 5 lines, bold while unread; the date
// under it) that opens and closes the panel on a tap, and the body as HTML, selectable, at most 400
// high and scrolling inside. Open panels stand 16 apart; the list's outer corners are rounded.
//
//   panel          the controller's map: index, title, date, body, titleWeight, expanded
//   first, last    where the panel stands in the list (its rounded corners)
//   toggled(open), linkOpened(link)
Item {
    id: root
    objectName: "noticePanel" + panel.index

    property var panel: ({})
    property bool first: false
    property bool last: false
    signal toggled(bool open)
    signal linkOpened(string link)

    readonly property bool open: panel.expanded === true
    property real gapAbove: open && !first ? 8 : 0
    property real gapBelow: open && !last ? 8 : 0
    readonly property var materialFont: IconGlyphs.material("")
    readonly property real topRadius: first || open ? 16 : 0
    readonly property real bottomRadius: last || open ? 16 : 0

    height: gapAbove + card.height + gapBelow
    Behavior on gapAbove { NumberAnimation { duration: 200 } }
    Behavior on gapBelow { NumberAnimation { duration: 200 } }

    Item {
        id: card
        y: root.gapAbove
        width: root.width
        height: header.height + bodyArea.height

        BoxShadow {
            blurRadius: 4
            cornerRadius: Math.max(root.topRadius, root.bottomRadius)
            color: Kit.withAlpha(AppTheme.theme.shadowColor, 50)
            x: -extent
            y: 1 - extent
            width: card.width + 2 * extent
            height: card.height + 2 * extent
        }
        RoundedBox {
            anchors.fill: parent
            topLeft: root.topRadius
            topRight: root.topRadius
            bottomLeft: root.bottomRadius
            bottomRight: root.bottomRadius
            fillColor: AppTheme.theme.colorScheme.background
        }
        // The divider between closed neighbours.
        Rectangle {
            visible: !root.first && !root.open
            width: parent.width
            height: 1
            color: AppTheme.theme.dividerColor
        }

        Item {
            id: header
            objectName: "noticeHeader" + root.panel.index
            width: parent.width
            height: headerColumn.height + (root.open ? 32 : 16)

            Column {
                id: headerColumn
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                AppText {
                    objectName: "noticeTitle" + root.panel.index
                    width: parent.width
                    text: root.panel.title
                    maximumLineCount: 5
                    elide: Text.ElideRight
                    lineHeightFactor: 1.2
                    weight: root.panel.titleWeight
                }
                AppText {
                    objectName: "noticeDate" + root.panel.index
                    width: parent.width
                    text: root.panel.date
                    kind: MyTextType.BodySmall
                    dimmed: true
                }
            }
            // The installed Material font's own code point of expand_more (its ligatures do not draw).
            Text {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                font.family: root.materialFont.family
                font.pixelSize: 24
                text: String.fromCodePoint(0xE228)
                textFormat: Text.PlainText
                color: AppTheme.theme.colorScheme.onBackground
                rotation: root.open ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.toggled(!root.open)
            }
        }

        Item {
            id: bodyArea
            objectName: "noticeBodyArea" + root.panel.index
            anchors.top: header.bottom
            width: parent.width
            height: root.open ? Math.min(400, bodyText.implicitHeight) + 10 : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 200 } }

            Flickable {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                contentWidth: width
                contentHeight: bodyText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                // The body is the controller's safe HTML: no image in it, so nothing is loaded.
                TextEdit {
                    id: bodyText
                    objectName: "noticeBody" + root.panel.index
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    text: root.open ? root.panel.body : ""
                    color: AppTheme.theme.colorScheme.onBackground
                    selectionColor: Kit.withAlpha(AppTheme.theme.colorScheme.primary, 90)
                    font.family: AppTheme.theme.bodyLargeFamily
                    font.pixelSize: 14
                    onLinkActivated: (link) => root.linkOpened(link)

                    HoverHandler {
                        cursorShape: bodyText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }
                }
            }
        }
    }
}
