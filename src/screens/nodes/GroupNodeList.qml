pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell
import KivoVPN.Screens

// The scrolling list of one group's node rows inside its open panel.
ListView {
    id: list
    objectName: "groupNodeList"

    property int groupIndex: -1
    property string groupKey: ""
    property ServerController servers: null
    property AppController app: null
    property NodesPageController controller: null

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: NodeRowModel {
        servers: list.servers
        app: list.app
        progress: list.controller ? list.controller.progress : null
        translations: Translations
        group: list.groupKey
    }
    delegate: NodeRow {
        groupIndex: list.groupIndex
        controller: list.controller
    }
}
