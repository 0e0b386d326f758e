import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The connect card (tour step 2): the capture-mode picker at the start and the routing-mode picker
// at the end (tour steps 5 and 4), the state icon (turning while busy), the phase's title and the
// subtitle. Green while connected and no switch runs; a press runs the connect checks.
Item {
    id: card
    objectName: "connectCard"

    required property HomeController home
    required property HomeCardViews cardViews

    readonly property Item capturePicker: capture
    readonly property Item routingPicker: routing
    readonly property color primary: AppTheme.baseTheme.colorScheme.primary

    AppShadowCard {
        anchors.fill: parent
        radius: 16
    }

    AppButton {
        id: button
        objectName: "connectButton"
        width: card.width
        height: card.height
        cornerRadius: 16
        leftPadding: 12
        rightPadding: 12
        topPadding: 20
        bottomPadding: 20
        elevation: 0
        primaryColor: card.cardViews.connect.green ? AppTheme.green : AppTheme.baseTheme.cardColor
        overlayColor: Kit.withAlpha(card.primary, 60)
        pressAction: () => card.home.onConnectPressed()

        ColumnLayout {
            width: button.availableWidth
            height: Math.max(implicitHeight, card.height - button.topPadding - button.bottomPadding)
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                ModePicker {
                    id: capture
                    objectName: "captureModePicker"
                    modes: card.cardViews.capturePicker
                }
                Item { Layout.fillWidth: true }
                ModePicker {
                    id: routing
                    objectName: "routingModePicker"
                    modes: card.cardViews.routingPicker
                }
            }

            Item {
                id: iconArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                Layout.minimumHeight: 24

                // Idle: connected or not (both Feather); busy: the turning loader.
                AppIcon {
                    objectName: "connectStateIcon"
                    visible: !card.cardViews.connect.busy
                    anchors.centerIn: parent
                    size: 0.6 * Math.min(iconArea.width, iconArea.height)
                    set: IconSet.Feather
                    code: card.cardViews.connect.connectedIcon ? 0xE92B : 0xE9C0
                    color: card.cardViews.connect.connectedIcon ? AppTheme.baseTheme.colorScheme.onBackground : AppTheme.red
                }
                AppIcon {
                    objectName: "connectBusyIcon"
                    visible: card.cardViews.connect.busy
                    anchors.centerIn: parent
                    size: 0.6 * Math.min(iconArea.width, iconArea.height)
                    set: IconSet.FontAwesome
                    code: 0xE1D4
                    color: card.primary
                    rotation: card.home.spinValue * 360
                }
            }

            AppText {
                objectName: "connectTitle"
                Layout.fillWidth: true
                Layout.topMargin: 16
                horizontalAlignment: Text.AlignHCenter
                text: card.cardViews.connect.title
                weight: 700
                lineHeightFactor: 1.2
            }
            AppText {
                objectName: "connectSubtitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.minimumHeight: 16.8
                horizontalAlignment: Text.AlignHCenter
                text: card.cardViews.connect.subtitle
                weight: 700
                lineHeightFactor: 1.2
            }
        }
    }
}
