import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The home tab's page: the refresh line on top; below it the loading skeleton until the home start
// has restored modes and caches, then the scrolling home column (header, headline, notice ticker,
// subscription card, selected-node card, connect card) with pull-to-refresh, under the floating
// promotion button. It also owns the dialogs the connection asks for, the traffic-reset sheet and
// the home tour. Every input is a property, so the page loads alone in a test.
Item {
    id: page
    objectName: "homePage"

    required property HomeController home
    required property AppController app
    required property UserController user
    required property SubscribeController subscribe
    required property ServerController servers
    required property NoticeController notices
    required property Translations translations
    // The window height chosen at start-up: the tall layout from 800.
    required property real windowHeight

    readonly property alias tunWarningDialog: tunWarning
    readonly property alias noDataDialog: noData
    readonly property alias tunFailedDialog: tunFailed
    readonly property alias resetSheet: sheet
    readonly property alias tour: homeTour
    readonly property alias panel: floating

    function tr(key) { return Translations.tr(key, Translations.revision) }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children
        for (let i = 0; i < kids.length; ++i) {
            const found = findByName(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    // The nine steps around the views that carry them; a view that is missing is left out.
    function startHomeTour() {
        try {
            const steps = page.home.homeTourSteps().map(s => ({
                item: page.findByName(page, s.anchor),
                text: page.tr(s.textKey),
                order: s.order
            }))
            return homeTour.start(steps)
        } catch (e) {
            console.warn("the home tour did not start:", e)
            return false
        }
    }

    function showResetTrafficSheet() { Router.showOverlay(sheet) }

    function onNoDataDialogConfirm() {
        noData.close()
        page.showResetTrafficSheet()
    }

    // The cards' states, computed in C++ from the page's inputs.
    // (The controller goes before the page at a sign-out: then no views.)
    readonly property HomeCardViews cardViews: HomeCards.build(page.home ? page.home.flags : null, page.app,
                                                               page.user, page.subscribe, page.servers,
                                                               page.notices, page.translations,
                                                               page.windowHeight, page, page.home)

    Connections {
        target: page.home
        function onDialogRequested(name) {
            if (name === "tunWarning")
                Router.showOverlay(tunWarning)
            else if (name === "noData")
                Router.showOverlay(noData)
            else if (name === "tunConnectFailed")
                Router.showOverlay(tunFailed)
            else if (name === "invite")
                page.home.showInviteDialog()
        }
        function onResetSheetRequested() { page.showResetTrafficSheet() }
        function onResetSheetCloseRequested() { sheet.close() }
        function onHomeTourRequested() { page.startHomeTour() }
    }

    // The page follows the theme with a 500 ms change.
    Rectangle {
        anchors.fill: parent
        color: AppTheme.theme.scaffoldBackgroundColor
        Behavior on color { ColorAnimation { duration: 500 } }
    }

    // The refresh line: a thin running bar while a refresh runs, an empty strip otherwise.
    Item {
        id: strip
        objectName: "refreshStrip"
        width: parent.width
        height: 2
        clip: true

        Rectangle {
            anchors.fill: parent
            visible: page.home.flags.isRefreshing
            color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.primary, 60)
        }
        Rectangle {
            id: runner
            objectName: "refreshIndicator"
            visible: page.home.flags.isRefreshing
            height: parent.height
            width: parent.width * 0.35
            color: AppTheme.baseTheme.colorScheme.primary
            NumberAnimation on x {
                running: page.home.flags.isRefreshing
                from: -runner.width
                to: strip.width
                duration: 1400
                loops: Animation.Infinite
            }
        }
    }

    Item {
        id: body
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        PageLoadingSkeleton {
            visible: page.home.flags.isDataLoading
            anchors.fill: parent
            anchors.topMargin: 16
        }

        DraggablePanel {
            id: floating
            anchors.fill: parent
            visible: !page.home.flags.isDataLoading
            body: homeColumn
            panelChild: promotionChild
            panelWidth: 0.3 * (page.Window.width > 0 ? page.Window.width : page.width)
            panelHeight: panelWidth
            startLeft: 0.7 * (page.Window.width > 0 ? page.Window.width : page.width)
            startTop: 0.6 * (page.Window.height > 0 ? page.Window.height : page.height)
            // The keyboard's inset is 0 on the desktop.
            targetBottomPadding: 100

            // Hidden while the home controller says so or there is no promotion image; only a drop
            // on the target hides the promotion itself.
            Binding {
                target: floating
                property: "hidden"
                value: page.home.flags.promotionHidden || !page.cardViews.promotion.shown
            }
            onHiddenChanged: {
                if (hidden && !page.home.flags.promotionHidden && page.cardViews.promotion.shown)
                    page.home.flags.promotionHidden = true
            }
        }
    }

    // The floating panel instantiates these two itself, so they cannot be bound to this file; they
    // read the page's own ids.
    // qmllint disable unqualified
    Component {
        id: promotionChild
        PromotionButton {
            home: page.home
            cardViews: page.cardViews
        }
    }

    Component {
        id: homeColumn

        Item {
            id: columnArea
            objectName: "homeColumnArea"

            Flickable {
                id: flick
                objectName: "homeColumn"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, column.implicitHeight + flick.topPad + 10)
                // Always scrolls, so a pull works when everything fits.
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.DragOverBounds
                readonly property real topPad: Kit.topSafeInset() + 20
                readonly property real pullDistance: 80

                onDraggingChanged: {
                    if (!dragging && contentY <= -pullDistance && !page.home.pullRefreshing)
                        page.home.onHomeRefreshTapped()
                }

                Column {
                    id: column
                    x: 20
                    y: flick.topPad
                    width: flick.width - 40
                    spacing: 0

                    HomeHeader {
                        width: parent.width
                        home: page.home
                        cardViews: page.cardViews
                    }
                    Item { width: 1; height: 4 }
                    AppText {
                        objectName: "homeHeadline"
                        width: parent.width
                        text: page.tr("home_headline")
                        lineHeightFactor: 1.2
                        dimmed: true
                    }
                    Item { width: 1; height: 20 }
                    NoticeTicker {
                        width: parent.width
                        home: page.home
                        cardViews: page.cardViews
                    }
                    SubscriptionCard {
                        width: parent.width
                        home: page.home
                        cardViews: page.cardViews
                    }
                    Item { width: 1; height: 10 }
                    SelectedNodeCard {
                        width: parent.width
                        home: page.home
                        cardViews: page.cardViews
                    }
                    Item { width: 1; height: 10 }
                    ConnectCard {
                        id: connectCard
                        width: parent.width
                        // The rest of the height, 80 kept free below it (the tab bar floats there).
                        height: Math.max(220, flick.height - flick.topPad - y - 80 - 10)
                        home: page.home
                        cardViews: page.cardViews
                    }
                }
            }

            // The pull-to-refresh indicator: follows the pull, then rests 200 below the top edge
            // until the refresh has finished.
            Rectangle {
                id: pullIndicator
                objectName: "pullIndicator"
                readonly property real pulled: Math.max(0, -flick.contentY)
                visible: page.home.pullRefreshing || pulled > 4
                anchors.horizontalCenter: parent.horizontalCenter
                y: page.home.pullRefreshing ? 200 - height / 2 : Math.min(pulled, 200) - height
                width: 40
                height: 40
                radius: 20
                color: AppTheme.baseTheme.cardColor
                border.width: 1
                border.color: AppTheme.baseTheme.dividerColor

                AppSpinner {
                    anchors.centerIn: parent
                    size: 24
                    strokeWidth: 2.5
                    rotation: page.home.pullRefreshing ? 0 : pullIndicator.pulled * 2
                }
            }
        }
    }

    // qmllint enable unqualified

    AppAlert {
        id: tunWarning
        kind: AppAlert.Plain
        objectName: "tunWarningDialog"
        title: page.tr("proxy_mode_tun")
        text: page.tr("enhance_mode_notice")
        actions: [
            { text: page.tr("never_show_again"), objectName: "tunWarningNeverShow",
              action: () => { tunWarning.close(); page.home.onTunWarningNeverShowAgain() } },
            { text: page.tr("confirm"), objectName: "tunWarningConfirm",
              action: () => { tunWarning.close(); page.home.onTunWarningContinue() } }
        ]
    }

    AppAlert {
        id: noData
        kind: AppAlert.Plain
        objectName: "noDataDialog"
        title: page.tr("no_data_warn_title")
        text: page.tr("no_data_warn_explain")
        actions: [
            { text: page.tr("cancel"), objectName: "noDataCancel", action: () => Router.popGlobalRoute() },
            { text: page.tr("confirm"), objectName: "noDataConfirm", action: () => page.onNoDataDialogConfirm() }
        ]
    }

    AppAlert {
        id: tunFailed
        kind: AppAlert.Plain
        objectName: "tunFailedDialog"
        title: page.tr("tun_connect_failed_title")
        text: page.tr("tun_connect_failed_content")
        actions: [
            { text: page.tr("confirm"), objectName: "tunFailedConfirm", action: () => tunFailed.close() }
        ]
    }

    TrafficResetSheet {
        id: sheet
        home: page.home
    }

    FeatureTour {
        id: homeTour
        objectName: "homeTour"
        buttonText: order => page.home.homeTourButtonText(order)
    }
}
