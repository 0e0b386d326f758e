import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The selected-node card (tour step 1): the pulsing dot, "select_server" with the node-kind badge
// and the latency chip, the node's name, the pointer box (tour step 3) that opens the node's group
// on the nodes tab, and the forward arrow. A press opens the nodes tab.
Item {
    id: card
    objectName: "selectedNodeCard"

    required property HomeController home
    required property HomeCardViews cardViews

    readonly property color primary: AppTheme.baseTheme.colorScheme.primary
    readonly property Item pointerBox: pointer

    implicitHeight: button.implicitHeight

    // The card shadow preset under the button's shape.
    AppShadowCard {
        anchors.fill: button
        anchors.topMargin: (button.height - button.visualHeight) / 2
        anchors.bottomMargin: (button.height - button.visualHeight) / 2
        radius: 16
    }

    AppButton {
        id: button
        objectName: "selectedNodeButton"
        width: card.width
        cornerRadius: 16
        leftPadding: 12
        rightPadding: 12
        topPadding: 16
        bottomPadding: 16
        elevation: 0
        primaryColor: AppTheme.baseTheme.cardColor
        overlayColor: Kit.withAlpha(card.primary, 60)
        pressAction: () => card.home.onSelectNodeTapped()

        RowLayout {
            width: button.availableWidth
            spacing: 0

            RippleIndicator {
                objectName: "nodeRipple"
                color: AppTheme.green
                duration: 1500
                Item { width: 18; height: 18 }
            }
            Item { implicitWidth: 8 }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    AppText {
                        Layout.maximumWidth: implicitWidth
                        Layout.fillWidth: true
                        text: Translations.tr("select_server", Translations.revision)
                        weight: 700
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Item { implicitWidth: 4 }
                    AppBox {
                        objectName: "nodeKindBadge"
                        Layout.rightMargin: 4
                        radius: 4
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        color: card.cardViews.node.badgeGreen ? AppTheme.green : card.primary
                        AppText {
                            objectName: "nodeKindBadgeText"
                            text: card.cardViews.node.badgeText
                            size: 10
                            weight: 700
                            wrapMode: Text.NoWrap
                            textColor: "white"
                        }
                    }
                    AppBox {
                        objectName: "latencyChip"
                        visible: card.cardViews.node.chipShown
                        radius: 4
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        color: card.cardViews.node.chipColor
                        Row {
                            spacing: 2
                            AppIcon {
                                visible: card.cardViews.node.chipIcon
                                anchors.verticalCenter: parent.verticalCenter
                                set: IconSet.Material
                                code: 0xE5A7
                                size: 12
                                color: "white"
                            }
                            AppText {
                                objectName: "latencyChipText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.cardViews.node.chipText
                                kind: MyTextType.BodySmall
                                size: 10
                                weight: 700
                                wrapMode: Text.NoWrap
                                textColor: "white"
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }

                AppText {
                    objectName: "selectedNodeName"
                    Layout.fillWidth: true
                    text: card.cardViews.node.nodeName
                    kind: MyTextType.BodySmall
                    weight: 700
                    lineHeightFactor: 1.2
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textColor: card.primary
                }
            }
            Item { implicitWidth: 4 }

            AppBox {
                id: pointer
                objectName: "nodePointerBox"
                bordered: true
                padding: 12
                color: "transparent"
                tapAction: () => card.home.onNodeCardTapped()
                AppIcon {
                    set: IconSet.FontAwesome
                    code: 0xF135
                    size: 14
                    color: AppTheme.red
                }
            }
            AppIcon {
                set: IconSet.Material
                code: 0xE85C
                size: 24
            }
        }
    }
}
