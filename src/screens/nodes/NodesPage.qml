pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The nodes tab, tab 1 of the tab frame: a thin progress line while nodes load; the loading
// skeleton until the controller's start has read its records; then the header (title, help,
// sort, latency test or stop, refresh) and the list area in one of three states: the plan
// button, the group panels in a pull-to-refresh list, or the reload button after a failed load.
// The tab frame gives its inputs:
//
//   NodesPage { controller: tab.controller; home: tab.home
//               app: AppController; servers: ServerController }
Item {
    id: nodesPage
    objectName: "nodesPage"

    required property NodesPageController controller
    // The home tab's controller: the plan and switching flags and the busy icons' turn (null
    // before the home page starts).
    required property HomeController home
    required property AppController app
    required property ServerController servers

    readonly property real spin: home ? home.spinValue : 0
    readonly property color primary: AppTheme.baseTheme.colorScheme.primary
    // How far the list is pulled down past its top before a release refreshes it.
    readonly property real pullDistance: 64

    Binding {
        target: nodesPage.controller
        property: "home"
        value: nodesPage.home
        when: nodesPage.home !== null
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.theme.scaffoldBackgroundColor
    }

    // The progress line across the top while a node load runs (an empty strip otherwise).
    Item {
        id: progressLine
        objectName: "nodesProgressLine"
        width: parent.width
        height: 2
        clip: true
        Rectangle {
            objectName: "nodesProgressBar"
            visible: nodesPage.controller.loading
            width: parent.width / 3
            height: 2
            color: nodesPage.primary
            NumberAnimation on x {
                from: -nodesPage.width / 3
                to: nodesPage.width
                duration: 1200
                loops: Animation.Infinite
                running: nodesPage.controller.loading
            }
        }
    }

    PageLoadingSkeleton {
        objectName: "nodesSkeleton"
        visible: nodesPage.controller.firstLoadPending
        anchors.top: progressLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Item {
        id: body
        objectName: "nodesBody"
        visible: !nodesPage.controller.firstLoadPending
        anchors.top: progressLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        // The floating tab bar covers the bottom 80.
        anchors.bottomMargin: 80

        Item {
            id: header
            objectName: "nodesHeader"
            width: parent.width
            height: 56

            Rectangle {
                id: accentBar
                anchors.verticalCenter: parent.verticalCenter
                width: 4
                height: 18
                radius: 2
                color: nodesPage.primary
            }
            AppText {
                objectName: "nodesTitle"
                anchors.left: accentBar.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: Translations.tr("nodes_list", Translations.revision)
                kind: MyTextType.TitleMedium
                weight: 700
                wrapMode: Text.NoWrap
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                AppIconButton {
                    objectName: "helpButton"
                    compact: true
                    material: "help_outline"
                    pressAction: () => helpSheet.open()
                }
                AppIconButton {
                    objectName: "sortButton"
                    compact: true
                    visible: nodesPage.controller.sortAvailable
                    material: "sort"
                    color: nodesPage.controller.isSorted ? nodesPage.primary
                                                         : Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 160)
                    pressAction: () => nodesPage.controller.onSortPressed()
                }
                AppIconButton {
                    objectName: "pingAllButton"
                    compact: true
                    readonly property bool running: nodesPage.servers.latencyTestRunning
                    material: running ? "sync" : "bolt"
                    turn: running ? -nodesPage.spin : 0
                    pressAction: running ? () => nodesPage.controller.onStopPingPressed()
                                         : () => nodesPage.controller.onPingAllPressed()
                }
                AppIconButton {
                    objectName: "refreshButton"
                    compact: true
                    readonly property bool loading: nodesPage.controller.loading
                    material: "refresh"
                    turn: loading ? nodesPage.spin : 0
                    pressAction: loading ? null : () => nodesPage.controller.onNodesRefreshTapped()
                }
            }
        }

        Item {
            id: listArea
            objectName: "nodesListArea"
            anchors.top: header.bottom
            anchors.topMargin: 4
            width: parent.width
            anchors.bottom: parent.bottom

            // 1: no plan.
            AppButton {
                objectName: "subscribePlanButton"
                visible: nodesPage.controller.listState === NodesPageController.NoPlan
                anchors.centerIn: parent
                cornerRadius: height / 2
                leftPadding: 28
                rightPadding: 28
                pressAction: () => nodesPage.controller.onSubscribePlanTapped()
                AppText {
                    text: Translations.tr("subscribe_plan", Translations.revision)
                    weight: 700
                    wrapMode: Text.NoWrap
                    textColor: AppTheme.baseTheme.colorScheme.onPrimary
                }
            }

            // 2: the group panels, pulled down past the top to refresh.
            AppSpinner {
                objectName: "pullIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                size: 22
                visible: groupList.visible && groupList.verticalOvershoot < -8
                opacity: Math.min(1, -groupList.verticalOvershoot / nodesPage.pullDistance)
            }
            // The panels are made as they scroll into view: a closed panel's header and its
            // optimization panel are a good part of the page, and 50 of them took the first
            // open's frame. Once made they are reused for the panels scrolling in, so a scroll
            // makes none.
            ListView {
                id: groupList
                objectName: "groupList"
                visible: nodesPage.controller.listState === NodesPageController.Groups
                anchors.fill: parent
                boundsBehavior: Flickable.DragOverBounds
                reuseItems: true
                onDragEnded: if (verticalOvershoot < -nodesPage.pullDistance) nodesPage.controller.onNodesPullToRefresh()

                model: GroupPanelModel {
                    id: panelModel
                    servers: nodesPage.servers
                    app: nodesPage.app
                    page: nodesPage.controller
                    progress: nodesPage.controller.progress
                    translations: Translations
                }
                delegate: GroupPanel {
                    width: groupList.width
                    controller: nodesPage.controller
                    servers: nodesPage.servers
                    app: nodesPage.app
                    spin: nodesPage.spin
                }
                // The 8 px under the last panel.
                bottomMargin: 8
            }

            // 3: the load failed, or nothing was grouped.
            Column {
                objectName: "reloadState"
                visible: nodesPage.controller.listState === NodesPageController.Reload
                anchors.centerIn: parent
                spacing: 12
                AppButton {
                    objectName: "reloadButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    cornerRadius: height / 2
                    leftPadding: 24
                    rightPadding: 24
                    pressAction: () => nodesPage.controller.onNodesReloadTapped()
                    Row {
                        spacing: 8
                        AppSpinner {
                            objectName: "reloadSpinner"
                            visible: nodesPage.controller.reloading
                            anchors.verticalCenter: parent.verticalCenter
                            size: 14
                            color: "white"
                        }
                        NodesGlyph {
                            visible: !nodesPage.controller.reloading
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: 0xE52F
                            size: 18
                            color: AppTheme.baseTheme.colorScheme.onPrimary
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Translations.tr("reload", Translations.revision)
                            weight: 700
                            wrapMode: Text.NoWrap
                            textColor: AppTheme.baseTheme.colorScheme.onPrimary
                        }
                    }
                }
                AppText {
                    objectName: "serverLoadFailedText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Translations.tr("server_load_failed", Translations.revision)
                    textColor: AppTheme.red
                    wrapMode: Text.NoWrap
                }
            }
        }
    }

    NodesHelpSheet {
        id: helpSheet
    }

    // The first open's tour: its four steps around the views that carry them (a view that is
    // missing is left out).
    function findByName(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        const kids = item.children
        for (let i = 0; i < kids.length; ++i) {
            const found = findByName(kids[i], name)
            if (found) return found
        }
        return null
    }
    function startNodesTour() {
        const list = nodesPage.controller.tourSteps()
        const steps = []
        for (let i = 0; i < list.length; ++i)
            steps.push({ item: nodesPage.findByName(nodesPage, list[i].target),
                         text: Translations.tr(list[i].textKey, Translations.revision),
                         order: list[i].order })
        return tour.start(steps)
    }

    FeatureTour {
        id: tour
        objectName: "nodesTour"
        buttonText: order => Translations.tr(nodesPage.controller.tourButtonKey(order), Translations.revision)
    }

    Connections {
        target: nodesPage.controller
        function onTourRequested() { nodesPage.startNodesTour() }
    }
}
