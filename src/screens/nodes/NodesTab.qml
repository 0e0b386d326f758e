import QtQuick
import KivoVPN.Shell
import KivoVPN.Screens

// The nodes tab as the tab frame shows it (tab 1): gives the page its controller (made or found as
// the page comes, which runs its start) and its other inputs. The home tab's controller comes from
// the frame once the home page is built (null before); the frame keeps the tab alive across tab
// switches.
Item {
    id: tab
    objectName: "nodesTab"

    required property NodesPageController controller
    required property HomeController home

    NodesPage {
        id: page
        anchors.fill: parent
        controller: tab.controller
        home: tab.home
        app: AppController
        servers: ServerController
    }
}
