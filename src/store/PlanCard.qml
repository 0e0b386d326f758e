pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// One plan of the plans tab: name with the current-plan badge, traffic, details button, reset
// price and cycle, one radio row per offered period, the coupon field and the buy button. It shows
// what it is given and reports what the user does; the page hands both to its controller.
AppShadowCard {
    id: card

    property var planId: 0
    property string name: ""
    property string trafficText: ""
    property string resetPriceText: "--"
    property string resetCycleText: "--"
    property bool isCurrentPlan: false
    property bool currentPlanActive: true
    property bool hasDetails: false
    property var periods: []
    property int selectedIndex: -1
    property string couponText: ""
    property string couponError: ""
    property bool busy: false
    property string buyLabel: ""

    signal periodChosen(int index, string key)
    signal couponEdited(string text)
    signal buyPressed()
    signal detailsRequested()

    readonly property var scheme: AppTheme.baseTheme.colorScheme

    radius: 16
    implicitHeight: body.implicitHeight

    ColumnLayout {
        id: body
        width: card.width
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 16
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    AppText {
                        objectName: "planName"
                        width: Math.min(implicitWidth, parent.width)
                        text: card.name
                        kind: MyTextType.TitleMedium
                        weight: 700
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                    CurrentPlanBadge {
                        objectName: "currentPlanBadge"
                        visible: card.isCurrentPlan
                        active: card.currentPlanActive
                    }
                }
                AppText {
                    objectName: "planTraffic"
                    Layout.fillWidth: true
                    text: card.trafficText
                    kind: MyTextType.BodyMedium
                    dimmed: true
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            AppButton {
                objectName: "planDetailsButton"
                visible: card.hasDetails
                kind: MyButtonType.Text
                padding: 6
                pressAction: () => card.detailsRequested()
                StoreIcon { name: "info"; outlined: true; size: 22; color: card.scheme.primary }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            Repeater {
                model: [
                    { icon: "autorenew", label: "data_reset_pkg", value: card.resetPriceText, name: "planResetPrice" },
                    { icon: "event_repeat", label: "data_reset_cycle", value: card.resetCycleText, name: "planResetCycle" }
                ]
                delegate: RowLayout {
                    id: valueBox
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 6
                    StoreIcon { name: valueBox.modelData.icon; size: 18; color: card.scheme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            Layout.fillWidth: true
                            text: Translations.tr(valueBox.modelData.label, Translations.revision)
                            kind: MyTextType.BodySmall
                            dimmed: true
                        }
                        AppText {
                            objectName: valueBox.modelData.name
                            Layout.fillWidth: true
                            text: valueBox.modelData.value
                            kind: MyTextType.BodyMedium
                            weight: 600
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            height: 1
            color: AppTheme.theme.dividerColor
        }

        Repeater {
            model: card.periods
            delegate: RowLayout {
                id: periodRow
                required property var modelData
                objectName: "period_" + periodRow.modelData.key
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                spacing: 4
                AppText {
                    Layout.fillWidth: true
                    text: periodRow.modelData.label
                    kind: MyTextType.BodyMedium
                }
                AppText {
                    text: periodRow.modelData.price
                    kind: MyTextType.BodyMedium
                    weight: 700
                    textColor: card.scheme.primary
                    wrapMode: Text.NoWrap
                }
                PlanRadio {
                    objectName: "periodRadio_" + periodRow.modelData.key
                    value: periodRow.modelData.index
                    groupValue: card.selectedIndex
                    onChosen: card.periodChosen(periodRow.modelData.index, periodRow.modelData.key)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            CouponField {
                objectName: "couponField"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: card.couponText
                errorText: card.couponError
                onEdited: (text) => card.couponEdited(text)
            }
            AppButton {
                objectName: "buyButton"
                Layout.alignment: Qt.AlignTop
                kind: MyButtonType.Elevated
                cornerRadius: 20
                leftPadding: 18
                rightPadding: 18
                topPadding: 10
                bottomPadding: 10
                elevation: 2
                pressAction: () => card.buyPressed()
                Item {
                    implicitWidth: Math.max(label.implicitWidth, 16)
                    implicitHeight: label.implicitHeight
                    AppText {
                        id: label
                        anchors.centerIn: parent
                        visible: !card.busy
                        text: card.buyLabel
                        kind: MyTextType.BodySmall
                        weight: 700
                        textColor: card.scheme.onPrimary
                        wrapMode: Text.NoWrap
                    }
                    AppSpinner {
                        objectName: "buySpinner"
                        anchors.centerIn: parent
                        visible: card.busy
                        size: 14
                        color: card.scheme.onPrimary
                    }
                }
            }
        }
    }
}
