import QtQuick
import KivoVPN.Shell
import KivoVPN.Screens

// The nodes tab as the tab frame shows it (tab 1): finds or builds the nodes page's controller
// (which runs its start) and gives the page its inputs. The home tab, built before it, has
// registered the home controller by then; the frame keeps the tab alive across tab switches.
Item {
    id: tab
    objectName: "nodesTab"

    readonly property NodesPageController controller: NodesStart.begin()

    NodesPage {
        id: page
        anchors.fill: parent
        controller: tab.controller
        // Null while no home controller runs (a null from the lookup does not convert to its type).
        home: null
        app: AppController
        servers: ServerController
    }

    Binding {
        target: page
        property: "home"
        value: HomeStart.current()
        when: HomeStart.current() !== null
    }
}
