import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Screens

// The traffic-reset sheet: the coupon field and the buy button in a row, then the three
// explanations. A modal sheet from the bottom edge; the order flow closes it, and so do a tap
// outside, Escape and the back key. resetSheetOpen is true from the frame after it opened until it
// closed.
Popup {
    id: sheet
    objectName: "trafficResetSheet"

    required property HomeController home

    readonly property color primary: AppTheme.baseTheme.colorScheme.primary
    readonly property color onPrimary: AppTheme.baseTheme.colorScheme.onPrimary

    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    modal: true
    dim: true
    focus: true
    padding: 16
    // The keyboard's inset is 0 on the desktop.
    bottomPadding: 40
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.InCubic }
    }
    Overlay.modal: Rectangle { color: "#8A000000" }

    background: AppBox {
        cornerRadii: ({ topLeft: 16, topRight: 16, bottomRight: 0, bottomLeft: 0 })
        color: AppTheme.theme.scaffoldBackgroundColor
        padding: 0
    }

    // From the frame after the sheet is shown.
    onAboutToShow: openedTimer.restart()
    onClosed: home.flags.resetSheetOpen = false
    Timer {
        id: openedTimer
        interval: 16
        onTriggered: if (sheet.visible) sheet.home.flags.resetSheetOpen = true
    }

    contentData: Column {
        width: sheet.availableWidth
        spacing: 0

        Row {
            width: parent.width
            spacing: 16

            Column {
                width: parent.width - 16 - buy.width
                spacing: 4

                T.TextField {
                    id: coupon
                    objectName: "couponField"
                    width: parent.width
                    height: buy.height
                    text: sheet.home.couponText
                    onTextEdited: sheet.home.couponText = text
                    placeholderText: Translations.tr("coupon_hint", Translations.revision)
                    placeholderTextColor: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 140)
                    color: AppTheme.baseTheme.colorScheme.onBackground
                    selectionColor: Kit.withAlpha(sheet.primary, 90)
                    font.family: "IBM Plex Sans"
                    font.pixelSize: 14
                    leftPadding: 16 + 20 + 8
                    rightPadding: 16
                    topPadding: 16
                    bottomPadding: 16
                    verticalAlignment: TextInput.AlignVCenter
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onAccepted: sheet.home.onBuyResetPressed()

                    background: Rectangle {
                        radius: 45
                        color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, coupon.activeFocus ? 22 : 14)
                    }
                    // The template draws no hint of its own; it never floats as a label.
                    AppText {
                        objectName: "couponHint"
                        x: coupon.leftPadding
                        width: coupon.width - coupon.leftPadding - coupon.rightPadding
                        anchors.verticalCenter: parent.verticalCenter
                        visible: coupon.length === 0 && coupon.preeditText.length === 0
                        text: coupon.placeholderText
                        textColor: coupon.placeholderTextColor
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    AppIcon {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        material: "local_offer"
                        materialStyle: "outlined"
                        size: 20
                        color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 160)
                    }
                }
                AppText {
                    objectName: "couponError"
                    visible: sheet.home.couponError.length > 0
                    width: parent.width
                    leftPadding: 16
                    text: sheet.home.couponError
                    kind: MyTextType.BodySmall
                    textColor: AppTheme.red
                }
            }

            AppButton {
                id: buy
                objectName: "buyResetButton"
                cornerRadius: 24
                leftPadding: 18
                rightPadding: 18
                topPadding: 26
                bottomPadding: 26
                elevation: 3
                primaryColor: sheet.primary
                pressAction: () => sheet.home.onBuyResetPressed()

                Item {
                    implicitWidth: sheet.home.flags.isOrdering ? 14 : buyLabel.implicitWidth
                    implicitHeight: Math.max(14, buyLabel.implicitHeight)
                    AppSpinner {
                        objectName: "buyResetSpinner"
                        visible: sheet.home.flags.isOrdering
                        anchors.centerIn: parent
                        size: 14
                        strokeWidth: 2
                        color: sheet.onPrimary
                    }
                    AppText {
                        id: buyLabel
                        visible: !sheet.home.flags.isOrdering
                        anchors.verticalCenter: parent.verticalCenter
                        text: Translations.tr("buy_now", Translations.revision)
                        kind: MyTextType.BodySmall
                        size: 12
                        weight: 700
                        wrapMode: Text.NoWrap
                        textColor: sheet.onPrimary
                    }
                }
            }
        }

        Item { width: 1; height: 8 }
        AppText {
            width: parent.width
            text: Translations.tr("reset_data_coupon_explain", Translations.revision)
            size: 11
            weight: 600
        }
        Item { width: 1; height: 8 }
        AppText {
            width: parent.width
            text: Translations.tr("reset_data_expire_plan_explain", Translations.revision)
            size: 11
            weight: 600
        }
        Item { width: 1; height: 8 }
        AppText {
            width: parent.width
            text: Translations.tr("reset_data_important_explain", Translations.revision)
            size: 11
            weight: 700
            textColor: AppTheme.red
        }
    }
}
