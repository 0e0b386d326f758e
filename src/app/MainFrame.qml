import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens
import KivoVPN.Account
import KivoVPN.Store

// The signed-in page of "/fullapp": the four tabs in a view that follows the tab controller (swipe
// it, or tap a tab button), with the floating bar of tab buttons above its bottom edge.
//
// Tab pages: each tab's page is the one component below, given its controller by PageControllers
// (and the home tab's controller where it shows the home's state). A page lands by replacing its
// placeholder there, one line: `Component { id: homeTab; HomeTab { controller: ... } }`.
//
// A page is built the first time it comes into view (a tap, a swipe or a switchTab moving the row
// onto it) and kept from then on, so it keeps its state across tab switches. A page never shown
// costs nothing: its text, shadows and rows are a good part of the client's memory.
// A slide builds it asynchronously, a slice at a time (TabSlot).
Item {
    id: frame
    objectName: "mainFrame"

    // The tab slots instantiate these themselves, so they cannot be bound to this file; they read
    // the frame's own id.
    // qmllint disable unqualified
    Component {
        id: homeTab
        HomeTab {
            id: homeTabPage
            controller: frame.tabController(PageControllers.Home)
            Component.onCompleted: frame.home = homeTabPage.controller
        }
    }
    Component {
        id: nodesTab
        NodesTab { controller: frame.tabController(PageControllers.Nodes); home: frame.home }
    }
    Component { id: plansTab; PlansPage { controller: frame.tabController(PageControllers.Plans) } }
    Component {
        id: profileTab
        ProfilePage {
            controller: frame.tabController(PageControllers.Profile)
            spin: frame.home ? frame.home.spinValue : 0
        }
    }
    // qmllint enable unqualified

    // Registered with the route "/fullapp" (its start runs), removed with it.
    required property MainFrameController controller
    readonly property var tabs: controller.tabController
    // The home tab's controller once its page is built (the nodes and profile tabs show its state);
    // null again when it goes.
    property HomeController home: null
    // The theme the pages inside use: the app's, with the frame's secondary colour.
    readonly property var theme: controller.frameTheme(AppTheme.theme)

    function allowBackNavigation() { return controller.allowBackNavigation() }
    // A tab page's controller, from the one factory; the frame is the page's host in the engine.
    function tabController(tab) { return PageControllers.forTab(tab, frame) }

    // The profile tab's controller starts with the frame, as it did when every page was built at
    // once: its first refresh runs at the same moment, whether or not the tab is shown.
    Component.onCompleted: tabController(PageControllers.Profile)

    // One tab's place in the row: empty until the page first comes into view, then the page for good.
    // A page first shown by a slide (a tap or a switchTab) is made a slice at a time between the
    // slide's frames, and on after the row comes to rest until it stands, so neither the slide nor
    // its end stops for it (SteadyIncubation). A drag builds it at once: it is under the finger.
    component TabSlot: Loader {
        required property int index
        // The tab controller's value: where the row stands, 0 to 3.
        required property real tabValue
        // The row is sliding to a tab (not dragged).
        required property bool sliding
        // Any part of the page on screen (during a swipe or a switch animation too).
        readonly property bool inView: Math.abs(tabValue - index) < 1
        // Made asynchronously: set as the build starts, and kept, as a Loader that stops being
        // asynchronous finishes its page at once.
        property bool steady: false
        active: false
        asynchronous: steady
        function show() {
            if (active) return
            steady = sliding
            active = true
        }
        onInViewChanged: if (inView) show()
        Component.onCompleted: if (inView) show()
    }

    WindowTrayListener {
        objectName: "frameListener"
        onWindowFocused: frame.controller.onWindowFocus()
        onAppStateChanged: (state) => frame.controller.onAppLifecycleChanged(state)
    }

    Rectangle {
        anchors.fill: parent
        color: frame.theme.scaffoldBackgroundColor
    }

    // The pages side by side; the row stands where the tab controller's value says.
    Item {
        id: tabView
        objectName: "tabView"
        anchors.fill: parent
        clip: true

        Row {
            id: pages
            objectName: "tabPages"
            x: -frame.tabs.value * tabView.width
            TabSlot { objectName: "tabPage0"; index: 0; tabValue: frame.tabs.value; sliding: frame.tabs.indexIsChanging; width: tabView.width; height: tabView.height; sourceComponent: homeTab }
            TabSlot { objectName: "tabPage1"; index: 1; tabValue: frame.tabs.value; sliding: frame.tabs.indexIsChanging; width: tabView.width; height: tabView.height; sourceComponent: nodesTab }
            TabSlot { objectName: "tabPage2"; index: 2; tabValue: frame.tabs.value; sliding: frame.tabs.indexIsChanging; width: tabView.width; height: tabView.height; sourceComponent: plansTab }
            TabSlot { objectName: "tabPage3"; index: 3; tabValue: frame.tabs.value; sliding: frame.tabs.indexIsChanging; width: tabView.width; height: tabView.height; sourceComponent: profileTab }
        }

        // A horizontal drag moves the view with the finger; the release settles on a tab.
        DragHandler {
            id: swipe
            objectName: "tabSwipe"
            target: null
            yAxis.enabled: false
            property real startValue: 0
            property real velocity: 0
            onActiveChanged: {
                if (active) {
                    startValue = frame.tabs.value
                    velocity = 0
                } else {
                    frame.tabs.release(-velocity / Math.max(1, tabView.width))
                }
            }
            onTranslationChanged: {
                if (active)
                    frame.tabs.dragTo(startValue - translation.x / Math.max(1, tabView.width))
            }
            onCentroidChanged: if (active) velocity = centroid.velocity.x
        }
    }

    // The floating tab bar: a slightly translucent pill across the width, above the bottom edge.
    Item {
        id: tabBar
        objectName: "tabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        height: 60

        BoxShadow {
            blurRadius: 12
            cornerRadius: barShape.radius
            color: Kit.withAlpha(AppTheme.theme.shadowColor, 60)
            x: -extent
            y: 3 - extent
            width: tabBar.width + 2 * extent
            height: tabBar.height + 2 * extent
        }
        Rectangle {
            id: barShape
            anchors.fill: parent
            radius: height / 2
            color: Kit.withAlpha(AppTheme.colorPair.background, 200)
        }

        Row {
            objectName: "tabButtons"
            anchors.centerIn: parent
            height: parent.height - 16

            // Lightning bolt, server (dns), shopping cart, person.
            FrameTabButton { objectName: "tabButton0"; index: 0; glyph: 0xE9CD; controller: frame.controller; theme: frame.theme; frameWidth: frame.width }
            FrameTabButton { objectName: "tabButton1"; index: 1; glyph: 0xE1D6; controller: frame.controller; theme: frame.theme; frameWidth: frame.width }
            FrameTabButton { objectName: "tabButton2"; index: 2; glyph: 0xE5BA; controller: frame.controller; theme: frame.theme; frameWidth: frame.width }
            FrameTabButton { objectName: "tabButton3"; index: 3; glyph: 0xE49E; controller: frame.controller; theme: frame.theme; frameWidth: frame.width }
        }
    }
}
