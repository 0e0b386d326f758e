import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The optimization panel at the top of an open group panel: the green button that starts (or
// cancels) the group's optimization with its status, countdown and cancel hint, and the
// explanation under it. The texts come from the group panel model.
Column {
    id: panel
    objectName: "optimizationPanel" + groupIndex

    property int groupIndex: -1
    property string groupKey: ""
    property bool groupOptimizing: false
    property string status: ""
    property string countdownText: ""
    property bool cancelHint: false
    property NodesPageController controller: null

    topPadding: 12
    bottomPadding: 12
    spacing: 8

    AppButton {
        objectName: "optimizeButton"
        x: 16
        width: panel.width - 32
        primaryColor: AppTheme.green
        cornerRadius: 24
        topPadding: 10
        bottomPadding: 10
        pressAction: () => { if (panel.controller) panel.controller.onOptimizeNodeTapped(panel.groupIndex, panel.groupKey) }

        Column {
            spacing: 2
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                AppSpinner {
                    objectName: "optimizeSpinner"
                    visible: panel.groupOptimizing
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    color: "white"
                }
                NodesGlyph {
                    visible: !panel.groupOptimizing
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: 0xED0F
                    size: 16
                    color: "white"
                }
                AppText {
                    objectName: "optimizeStatus"
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.status
                    weight: 700
                    wrapMode: Text.NoWrap
                    textColor: "white"
                }
                AppText {
                    objectName: "optimizeCountdown"
                    visible: panel.countdownText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.countdownText
                    weight: 700
                    textColor: "white"
                }
            }
            AppText {
                objectName: "optimizeCancelHint"
                visible: panel.cancelHint
                anchors.horizontalCenter: parent.horizontalCenter
                text: Translations.tr("click_to_cancel", Translations.revision)
                size: 10
                weight: 600
                textColor: "white"
            }
        }
    }

    AppText {
        objectName: "optimizeExplain"
        x: 16
        width: panel.width - 32
        text: Translations.tr("node_optimization_explain", Translations.revision)
        size: 11
        weight: 600
        dimmed: true
        horizontalAlignment: Text.AlignHCenter
    }
}
