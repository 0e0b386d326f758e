import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The checkout's QR code in a bottom sheet, with the hint under it.
StoreSheet {
    id: sheet
    objectName: "paymentQrSheet"

    property string text: ""

    PaymentQrCode {
        objectName: "paymentQrCode"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(240, parent.width - 40)
        height: width
        text: sheet.text
        color: "black"
        // The quiet zone a scanner needs.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -16
            radius: 12
            color: "white"
        }
    }
    Item { width: 1; height: 16 }
    AppText {
        width: parent.width
        text: Translations.tr("qr_pay_notice", Translations.revision)
        kind: MyTextType.BodyMedium
        horizontalAlignment: Text.AlignHCenter
    }
}
