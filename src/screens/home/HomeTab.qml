import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell
import KivoVPN.Screens

// The home tab as the tab frame shows it (tab 0): builds the home controller (which runs its
// start), gives the page its inputs and follows the app's lifecycle. The frame keeps it alive across
// tab switches.
Item {
    id: tab
    objectName: "homeTab"

    readonly property HomeController home: HomeStart.begin(tab)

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
