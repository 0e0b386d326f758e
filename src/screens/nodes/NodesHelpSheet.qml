import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The help sheet of the nodes tab: a bottom sheet with rounded top corners on how the nodes are
// classified and how to choose one. Closing it has no effect.
Popup {
    id: sheet
    objectName: "nodesHelpSheet"

    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.min(content.implicitHeight + 48, parent ? parent.height * 0.8 : 600)
    x: 0
    y: parent ? parent.height - height : 0
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 800; duration: 200; easing.type: Easing.OutCubic } }

    background: RoundedBox {
        topLeft: 16
        topRight: 16
        fillColor: AppTheme.baseTheme.cardColor
    }

    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: content.implicitHeight + 48
        Column {
            id: content
            x: 24
            y: 24
            width: sheet.width - 48
            spacing: 12
            AppText {
                objectName: "nodesHelpTitle"
                width: parent.width
                text: Translations.tr("how_to_choose_nodes", Translations.revision)
                kind: MyTextType.TitleLarge
                horizontalAlignment: Text.AlignHCenter
            }
            AppText {
                width: parent.width
                text: Translations.tr("node_classification_title", Translations.revision)
                kind: MyTextType.TitleSmall
                weight: 700
            }
            AppText {
                width: parent.width
                text: Translations.tr("node_classification_content", Translations.revision)
                lineHeightFactor: 1.4
            }
            AppText {
                width: parent.width
                text: Translations.tr("how_to_choose_nodes_title", Translations.revision)
                kind: MyTextType.TitleSmall
                weight: 700
            }
            AppText {
                width: parent.width
                text: Translations.tr("how_to_choose_nodes_content", Translations.revision)
                lineHeightFactor: 1.4
            }
        }
    }
}
