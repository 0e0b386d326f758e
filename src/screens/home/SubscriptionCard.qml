pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The subscription card (tour step 0): plan name, status with expiry, remaining data and next reset
// (with their bars in the tall layout), the reset and plans buttons (tall layout) and the last update.
AppShadowCard {
    id: card
    objectName: "subscriptionCard"

    required property HomeController home
    required property HomeCardViews cardViews

    readonly property color green: AppTheme.green
    readonly property color red: AppTheme.red
    readonly property color primary: AppTheme.baseTheme.colorScheme.primary
    readonly property color onPrimary: AppTheme.baseTheme.colorScheme.onPrimary

    // The bars grow from 0 when first shown, and move from where they are on a change, in 2 s.
    property real remainingShown: 0
    property real resetShown: 0
    Behavior on remainingShown { NumberAnimation { duration: 2000; easing.type: Easing.Linear } }
    Behavior on resetShown { NumberAnimation { duration: 2000; easing.type: Easing.Linear } }
    Component.onCompleted: {
        remainingShown = Qt.binding(() => card.cardViews.subscription.remainingFraction)
        resetShown = Qt.binding(() => card.cardViews.subscription.resetFraction)
    }

    radius: 16
    clipContent: true
    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        x: 16
        y: 8
        width: card.width - 32
        spacing: 0

        AppText {
            objectName: "planName"
            Layout.fillWidth: true
            text: card.cardViews.subscription.planName
            weight: 700
            lineHeightFactor: 1.2
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 4

            AppIcon {
                objectName: "statusIcon"
                set: IconSet.Material
                code: card.cardViews.subscription.active ? 0xE159 : 0xE139
                size: 16
                color: card.cardViews.subscription.active ? card.green : card.red
            }
            AppText {
                objectName: "statusText"
                text: card.cardViews.subscription.statusText
                weight: 700
                lineHeightFactor: 1.2
                wrapMode: Text.NoWrap
                textColor: card.cardViews.subscription.statusGreen ? card.green : card.red
            }
            AppText {
                objectName: "expiryText"
                Layout.fillWidth: true
                text: card.cardViews.subscription.expiryText
                weight: 700
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                textColor: card.cardViews.subscription.statusGreen ? card.green : card.red
            }
            AppBox {
                objectName: "runOutLabel"
                visible: card.cardViews.subscription.runOutShown
                radius: 4
                leftPadding: 4
                rightPadding: 4
                topPadding: 2
                bottomPadding: 2
                color: card.red
                AppText {
                    text: Translations.tr("run_out_of_data_label", Translations.revision)
                    size: 10
                    weight: 700
                    wrapMode: Text.NoWrap
                    textColor: "white"
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 0

            Repeater {
                model: [
                    { name: "remaining", icon: 0xF0695, key: "remaining_data" },
                    { name: "reset", icon: 0xF314, key: "next_reset" }
                ]
                delegate: ColumnLayout {
                    id: half
                    required property var modelData
                    readonly property bool remaining: modelData.name === "remaining"
                    Layout.preferredWidth: column.width / 2
                    Layout.maximumWidth: column.width / 2
                    Layout.alignment: Qt.AlignTop
                    spacing: 0

                    Row {
                        spacing: 4
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            set: IconSet.Material
                            code: half.modelData.icon
                            size: 16
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Translations.tr(half.modelData.key, Translations.revision)
                            weight: 700
                            wrapMode: Text.NoWrap
                        }
                    }
                    AppProgressBar {
                        objectName: half.remaining ? "remainingBar" : "resetBar"
                        visible: card.cardViews.subscription.barsShown
                        Layout.topMargin: 4
                        Layout.bottomMargin: 6
                        Layout.preferredWidth: 0.9 * half.width
                        value: half.remaining ? card.remainingShown : card.resetShown
                        barColor: card.primary
                        trackColor: AppTheme.baseTheme.dividerColor
                    }
                    AppText {
                        objectName: half.remaining ? "remainingText" : "resetText"
                        Layout.fillWidth: true
                        visible: half.remaining ? card.cardViews.subscription.remainingTextShown : true
                        text: half.remaining ? card.cardViews.subscription.remainingText : card.cardViews.subscription.resetText
                        weight: 700
                        lineHeightFactor: 1.2
                        textColor: card.primary
                    }
                }
            }
        }

        RowLayout {
            objectName: "subscriptionButtons"
            visible: card.cardViews.subscription.buttonsShown
            Layout.topMargin: 8
            spacing: 0

            AppButton {
                objectName: "resetDataButton"
                visible: card.cardViews.subscription.resetButtonShown
                cornerRadius: 24
                leftPadding: 10
                rightPadding: 10
                topPadding: 0
                bottomPadding: 0
                elevation: 3
                primaryColor: card.primary
                pressAction: () => card.home.onResetDataPressed()

                Item {
                    implicitWidth: card.home.isOrdering ? 16 : resetLabel.implicitWidth
                    implicitHeight: Math.max(16, resetLabel.implicitHeight)
                    AppSpinner {
                        visible: card.home.isOrdering
                        anchors.centerIn: parent
                        size: 16
                        strokeWidth: 2
                        color: card.onPrimary
                    }
                    Row {
                        id: resetLabel
                        visible: !card.home.isOrdering
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        AppIcon { anchors.verticalCenter: parent.verticalCenter; set: IconSet.Material; code: 0xF2F7; size: 16; color: card.onPrimary }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Translations.tr("reset_data", Translations.revision)
                            wrapMode: Text.NoWrap
                            textColor: card.onPrimary
                        }
                    }
                }
            }
            Item {
                visible: card.cardViews.subscription.resetGapShown
                implicitWidth: 8
            }
            AppButton {
                objectName: "plansButton"
                cornerRadius: 24
                leftPadding: 10
                rightPadding: 10
                topPadding: 0
                bottomPadding: 0
                elevation: 4
                primaryColor: card.primary
                pressAction: () => card.home.onPlansPressed()

                Row {
                    spacing: 4
                    AppIcon { anchors.verticalCenter: parent.verticalCenter; set: IconSet.Material; code: 0xF37F; size: 16; color: card.onPrimary }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.cardViews.subscription.plansButtonText
                        wrapMode: Text.NoWrap
                        textColor: card.onPrimary
                    }
                }
            }
        }

        AppText {
            objectName: "lastUpdateText"
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: card.cardViews.subscription.lastUpdateText
            kind: MyTextType.BodySmall
            size: 11
            weight: 600
            dimmed: true
        }
    }
}
