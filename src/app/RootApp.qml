import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell
import KivoVPN.Account
import KivoVPN.Store

// The top of the view tree: the named routes over one page stack, the theme (read from
// theme_mode before the first frame, then following the platform's appearance) and the text
// direction.
//
// Routes: `routes` is the one table. Each entry names the page component and the arguments the
// page gets when the caller gives none, so pages can declare their inputs as required properties;
// a page with a controller gets it from PageControllers as the route opens (its `controller`).
// A page lands by replacing its placeholder component below. Navigation goes through Router
// (Router.push("/buy"), Router.replaceAll("/fullapp"), Router.back(), ...).
Rectangle {
    id: root
    objectName: "rootApp"

    readonly property var routes: ({
        "/fullapp": { page: fullAppRoute, defaults: {}, controlled: true },
        "/login": { page: loginRoute, defaults: {}, controlled: true },
        "/register": { page: registerRoute, defaults: { fromLogin: false }, controlled: true },
        "/forgotpassword": { page: forgotPasswordRoute, defaults: {}, controlled: true },
        "/": { page: splashRoute, defaults: { snackText: "" }, controlled: true },
        "/notification": { page: notificationRoute, defaults: {}, controlled: true },
        "/buy": { page: buyRoute, defaults: {}, controlled: true },
        "/errorpage": { page: errorRoute, defaults: {}, controlled: false }
    })
    readonly property var routeNames: ["/fullapp", "/login", "/register", "/forgotpassword", "/", "/notification", "/buy", "/errorpage"]
    property alias navigator: stack

    color: AppTheme.theme.scaffoldBackgroundColor
    LayoutMirroring.enabled: AppTheme.textDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    Component { id: fullAppRoute; MainFrame {} }
    Component { id: loginRoute; LoginPage {} }
    Component { id: registerRoute; RegisterPage {} }
    Component { id: forgotPasswordRoute; ForgotPasswordPage {} }
    Component { id: splashRoute; SplashPage {} }
    Component { id: notificationRoute; NoticesPage {} }
    Component { id: buyRoute; PurchasePage {} }
    Component { id: errorRoute; NoInternetPage {} }

    // The navigator the Router moves. Arguments are given to the page as its properties, over the
    // route's defaults; the route is already the Router's top entry, so its controller goes with it.
    QtObject {
        id: host
        objectName: "routeHost"

        function pageFor(name, args) {
            const entry = root.routes[name]
            const props = Object.assign({}, entry.defaults)
            if (args)
                Object.assign(props, args)
            if (entry.controlled)
                props.controller = PageControllers.forRoute(name)
            return { page: entry.page, props: props }
        }
        function pushPage(name, args) {
            const p = pageFor(name, args)
            stack.push(p.page, p.props)
        }
        function replacePage(name, args) {
            const p = pageFor(name, args)
            stack.replace(p.page, p.props)
        }
        function replaceAllPages(name, args) {
            const p = pageFor(name, args)
            stack.clear(StackView.Immediate)
            stack.push(p.page, p.props, StackView.Immediate)
        }
        function popPages(count) {
            for (let i = 0; i < count && stack.depth > 1; ++i)
                stack.pop()
        }
    }

    StackView {
        id: stack
        objectName: "navigator"
        anchors.fill: parent
        focus: true
    }

    RootRouteObserver { objectName: "rootRouteObserver" }

    BrightnessFollower { objectName: "brightnessFollower" }

    Shortcut {
        sequences: ["Alt+Left", "Back"]
        onActivated: Router.back()
    }

    Component.onCompleted: {
        // theme_mode decides the first frames; the platform's appearance follows after the first.
        AppNotifier.loadThemeMode()
        Router.attach(host, root.routeNames)
        Router.replaceAll("/")
    }
    Component.onDestruction: Router.detach(host)
}
