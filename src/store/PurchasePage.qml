pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The purchase page ("/buy"): the order as the backend computed it, the payment methods, pay (a
// payment link in the browser or a QR code) and cancel. Its controller is created when the page
// starts and closes with it.
Rectangle {
    id: page
    objectName: "purchasePage"

    // Made as the route opens, and closed with it.
    required property CheckoutController controller

    readonly property var scheme: AppTheme.baseTheme.colorScheme
    readonly property bool ready: controller !== null && !controller.isLoading

    color: AppTheme.theme.scaffoldBackgroundColor

    // App bar.
    RowLayout {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        spacing: 0
        AppButton {
            objectName: "purchaseBackButton"
            kind: MyButtonType.Text
            padding: 10
            pressAction: () => Router.back()
            StoreIcon { name: "arrow_back"; size: 22; mirrored: AppTheme.textDirection === Qt.RightToLeft }
        }
        AppText {
            Layout.fillWidth: true
            text: Translations.tr("buy", Translations.revision)
            kind: MyTextType.TitleLarge
            wrapMode: Text.NoWrap
        }
        AppButton {
            objectName: "purchaseContactButton"
            kind: MyButtonType.Text
            padding: 10
            pressAction: () => page.controller.openSupportChat()
            AppText {
                text: Translations.tr("contact_us", Translations.revision)
                textColor: page.scheme.primary
                wrapMode: Text.NoWrap
            }
        }
    }

    PageLoadingSkeleton {
        objectName: "purchaseSkeleton"
        anchors.fill: parent
        anchors.topMargin: appBar.height
        visible: !page.ready
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: appBar.height
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        spacing: 12
        visible: page.ready

        AppText {
            objectName: "paymentNotice"
            Layout.fillWidth: true
            text: Translations.tr("payment_notice", Translations.revision)
            kind: MyTextType.BodySmall
            textColor: AppTheme.red
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: panel.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: panel
                objectName: "orderPanel"
                width: parent.width
                spacing: 10

                Repeater {
                    model: page.controller ? page.controller.orderRows : []
                    delegate: OrderDetailRow {
                        required property var modelData
                        Layout.fillWidth: true
                        row: modelData
                    }
                }

                AppText {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: Translations.tr("payment_method", Translations.revision)
                    kind: MyTextType.TitleMedium
                    weight: 700
                }
                AppText {
                    objectName: "zeroPaymentExplain"
                    Layout.fillWidth: true
                    visible: page.controller !== null && page.controller.zeroTotal
                    text: Translations.tr("zero_payment_explain", Translations.revision)
                    kind: MyTextType.BodySmall
                }
                Repeater {
                    model: page.controller && !page.controller.zeroTotal ? page.controller.methods : []
                    delegate: PaymentMethodRow {
                        id: method
                        required property var modelData
                        objectName: "paymentMethod_" + method.modelData.index
                        Layout.fillWidth: true
                        value: method.modelData.index
                        groupValue: page.controller.selectedMethodIndex
                        name: method.modelData.name
                        icon: method.modelData.icon
                        onChosen: page.controller.selectedMethodIndex = method.modelData.index
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    visible: page.controller !== null && !page.controller.zeroTotal
                    text: Translations.tr("crypto_payment_explain", Translations.revision)
                    kind: MyTextType.BodySmall
                    dimmed: true
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            AppButton {
                objectName: "cancelOrderButton"
                kind: MyButtonType.Outlined
                borderColor: page.scheme.primary
                cornerRadius: 8
                topPadding: 14
                bottomPadding: 14
                leftPadding: 18
                rightPadding: 18
                pressAction: () => page.controller.onCancelOrderPressed()
                Item {
                    implicitWidth: Math.max(cancelLabel.implicitWidth, 16)
                    implicitHeight: cancelLabel.implicitHeight
                    AppText {
                        id: cancelLabel
                        anchors.centerIn: parent
                        visible: !page.controller.isCancelling
                        text: Translations.tr("cancel_order", Translations.revision)
                        textColor: page.scheme.primary
                        wrapMode: Text.NoWrap
                    }
                    AppSpinner { anchors.centerIn: parent; visible: page.controller.isCancelling; size: 14 }
                }
            }
            AppButton {
                objectName: "payButton"
                Layout.fillWidth: true
                kind: MyButtonType.Elevated
                cornerRadius: 8
                topPadding: 10
                bottomPadding: 10
                elevation: 2
                pressAction: () => page.controller.payOrder()
                ColumnLayout {
                    spacing: 2
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        AppSpinner { visible: page.controller.isPaying; size: 14; color: page.scheme.onPrimary }
                        AppText {
                            objectName: "payLabel"
                            text: !page.controller.isPaying ? Translations.tr("submit", Translations.revision)
                                : page.controller.isPaid ? Translations.tr("updating_user_info", Translations.revision)
                                : Translations.tr("checking_order", Translations.revision)
                            textColor: page.scheme.onPrimary
                            weight: 700
                            wrapMode: Text.NoWrap
                        }
                    }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        visible: page.controller.isPaying && !page.controller.isPaid
                        text: Translations.tr("payment_button_explain", Translations.revision)
                        kind: MyTextType.LabelSmall
                        textColor: page.scheme.onPrimary
                        faded: true
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
    }

    // Sheets and dialogs live on the window's overlay: they go when the page starts leaving.
    StackView.onDeactivating: {
        qrSheet.close()
        cancelDialog.close()
    }

    PaymentQrSheet {
        id: qrSheet
        onOpened: shownTimer.start()
        onClosed: if (page.controller) page.controller.onQrSheetClosed()
    }
    // The lock is cleared on the turn after the sheet shows.
    Timer {
        id: shownTimer
        interval: 0
        onTriggered: if (page.controller) page.controller.onQrSheetShown()
    }
    CancelOrderDialog {
        id: cancelDialog
        onConfirmed: page.controller.confirmCancelOrder()
    }

    Connections {
        target: page.controller
        function onQrSheetRequested(text) {
            qrSheet.text = text
            qrSheet.show()
        }
        function onCancelDialogRequested() { cancelDialog.open() }
    }
}
