pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// One node group on the nodes tab, an expandable panel: the header (flag, title with the node
// count and its badge, the selected node, the average latency and the test's progress, the
// group's latency-test button) opens and closes it by a tap anywhere; the body is the
// optimization panel, a divider and a 400 px list of the group's nodes. The delegate of a
// GroupPanelModel; the list gives the page's inputs.
Item {
    id: panel
    objectName: "groupPanel" + index

    required property int index
    required property string key
    required property string title
    required property string flagSource
    required property color groupColor
    required property string averageText
    required property string progressText
    required property int badge
    required property bool selected
    required property string selectedName
    required property bool testing
    required property bool groupOptimizing
    required property string optimizationStatus
    required property string optimizationCountdown
    required property bool cancelHint

    property NodesPageController controller: null
    property ServerController servers: null
    property AppController app: null
    property real spin: 0

    readonly property bool expanded: controller !== null && controller.expandedPanel === index
    readonly property color primary: AppTheme.baseTheme.colorScheme.primary
    readonly property real bodyHeight: optimization.implicitHeight + 1 + 400
    // The list's last panel.
    readonly property bool lastPanel: ListView.view !== null && index === ListView.view.count - 1

    height: header.height + body.height + 1

    // The list reuses its panels as they scroll out and in: a panel taken for another group
    // shows that group's state at once, without the open and close animations.
    property bool inPlace: true
    ListView.onPooled: inPlace = false
    ListView.onReused: inPlace = true

    // The card behind the panels, each panel a part of it (the list makes them as they scroll in).
    Rectangle {
        anchors.fill: parent
        color: AppTheme.baseTheme.cardColor
    }

    Item {
        id: header
        objectName: "groupHeader" + panel.index
        width: parent.width
        height: Math.max(72, middle.implicitHeight + 24)

        MouseArea {
            objectName: "groupHeaderTap"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (panel.controller) panel.controller.onGroupPanelExpanded(panel.index, !panel.expanded)
        }

        // The flag, or the region code where the flag set has none.
        Item {
            id: flag
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 24
            Image {
                objectName: "groupFlag"
                anchors.fill: parent
                source: panel.flagSource
                visible: panel.flagSource.length > 0
                sourceSize.width: 72
                sourceSize.height: 48
                fillMode: Image.PreserveAspectCrop
                smooth: true
            }
            Rectangle {
                anchors.fill: parent
                visible: panel.flagSource.length === 0
                radius: 3
                color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 30)
                AppText {
                    anchors.centerIn: parent
                    text: panel.key
                    size: 10
                    weight: 700
                    wrapMode: Text.NoWrap
                }
            }
        }

        Column {
            id: middle
            anchors.left: flag.right
            anchors.leftMargin: 12
            anchors.right: actions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Row {
                width: parent.width
                spacing: 6
                AppText {
                    objectName: "groupTitle"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.title
                    weight: 700
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    id: badge
                    objectName: "groupBadge"
                    visible: panel.badge !== 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeRow.implicitWidth + 10
                    height: badgeRow.implicitHeight + 4
                    radius: 4
                    color: panel.badge === 1 ? "#FFC107" : AppTheme.green
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 3
                        AppSpinner {
                            visible: panel.badge === 1
                            anchors.verticalCenter: parent.verticalCenter
                            size: 8
                            strokeWidth: 1.5
                            color: "white"
                        }
                        AppText {
                            objectName: "groupBadgeText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: Translations.tr(panel.badge === 1 ? "optimizing" : "has_optimized_node", Translations.revision)
                            size: 10
                            weight: 700
                            wrapMode: Text.NoWrap
                            textColor: "white"
                        }
                    }
                }
            }

            AppText {
                objectName: "groupSelectedName"
                visible: panel.selected
                width: parent.width
                text: panel.selectedName
                weight: 700
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
                textColor: panel.primary
            }

            Row {
                spacing: 4
                visible: panel.averageText.length > 0 || panel.progressText.length > 0
                NodesGlyph {
                    visible: panel.averageText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: 0xE5CA
                    size: 14
                    color: panel.groupColor
                }
                AppText {
                    objectName: "groupAverage"
                    visible: panel.averageText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.averageText
                    weight: 700
                    wrapMode: Text.NoWrap
                    textColor: panel.groupColor
                }
                HSpace { size: 4; visible: panel.averageText.length > 0 && panel.progressText.length > 0 }
                AppSpinner {
                    visible: panel.progressText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    strokeWidth: 1.5
                    color: panel.groupColor
                }
                AppText {
                    objectName: "groupProgress"
                    visible: panel.progressText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.progressText
                    wrapMode: Text.NoWrap
                    textColor: panel.groupColor
                }
            }
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            AppIconButton {
                objectName: "pingGroupButton"
                compact: true
                material: panel.testing ? "sync" : "bolt"
                turn: panel.testing ? -panel.spin : 0
                pressAction: panel.testing ? null : () => { if (panel.controller) panel.controller.onPingGroupPressed(panel.index) }
            }
            NodesGlyph {
                anchors.verticalCenter: parent.verticalCenter
                glyph: 0xE228
                size: 24
                color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 160)
                rotation: panel.expanded ? 180 : 0
                Behavior on rotation {
                    enabled: panel.inPlace
                    NumberAnimation { duration: 500; easing.type: Easing.InOutCubic }
                }
            }
        }
    }

    Item {
        id: body
        objectName: "groupBody"
        anchors.top: header.bottom
        width: parent.width
        height: panel.expanded ? panel.bodyHeight : 0
        clip: true
        Behavior on height {
            enabled: panel.inPlace
            NumberAnimation { duration: 500; easing.type: Easing.InOutCubic }
        }

        OptimizationPanel {
            id: optimization
            width: parent.width
            groupIndex: panel.index
            groupKey: panel.key
            groupOptimizing: panel.groupOptimizing
            status: panel.optimizationStatus
            countdownText: panel.optimizationCountdown
            cancelHint: panel.cancelHint
            controller: panel.controller
        }
        Rectangle {
            id: divider
            anchors.top: optimization.bottom
            width: parent.width
            height: 1
            color: AppTheme.baseTheme.dividerColor
        }
        // The rows and their list exist while the panel is open or moving: a closed panel that
        // scrolls into view makes no list.
        // (A repeater of one, not a Loader: it makes a component of this file in the
        // component's own context.)
        Repeater {
            model: panel.expanded || body.height > 0 ? 1 : 0
            delegate: GroupNodeList {
                anchors.top: divider.bottom
                width: body.width
                height: 400
                groupIndex: panel.index
                groupKey: panel.key
                servers: panel.servers
                app: panel.app
                controller: panel.controller
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.baseTheme.dividerColor
    }

    // The block of panels has rounded corners (radius 16): the first panel draws the top two, the
    // last the bottom two, the page's colour outside the curve.
    Repeater {
        model: (panel.index === 0 ? [0, 1] : []).concat(panel.lastPanel ? [2, 3] : [])
        delegate: Canvas {
            id: corner
            required property int modelData
            readonly property real r: 16
            objectName: "panelCorner" + modelData
            width: r
            height: r
            x: modelData % 2 === 0 ? 0 : panel.width - r
            y: modelData < 2 ? 0 : panel.height - r
            rotation: [0, 90, 270, 180][modelData]
            antialiasing: true
            readonly property color fill: AppTheme.theme.scaffoldBackgroundColor
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = corner.fill
                ctx.beginPath()
                ctx.moveTo(0, 0)
                ctx.lineTo(corner.r, 0)
                ctx.arc(corner.r, corner.r, corner.r, 1.5 * Math.PI, Math.PI, true)
                ctx.closePath()
                ctx.fill()
            }
        }
    }
}
