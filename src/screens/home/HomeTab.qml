import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell
import KivoVPN.Screens

// The home tab as the tab frame shows it (tab 0): its controller (made as the page comes, which
// runs its start) goes to the page with the page's other inputs; it follows the app's lifecycle.
// The frame keeps it alive across tab switches.
Item {
    id: tab
    objectName: "homeTab"

    required property HomeController controller
    readonly property HomeController home: controller

    Component.onCompleted: {
        // Keyboard focus leaves whatever held it.
        if (Window.activeFocusItem)
            Window.activeFocusItem.focus = false
        tab.home.onPageStarted()
        AppController.darkTheme = AppTheme.dark
    }
    Component.onDestruction: {
        if (tab.home)
            tab.home.onPageDisposed()
    }

    HomePage {
        anchors.fill: parent
        home: tab.home
        app: AppController
        user: UserController
        subscribe: SubscribeController
        servers: ServerController
        notices: NoticeController
        translations: Translations
        windowHeight: AppInfo.windowHeight
    }
}
