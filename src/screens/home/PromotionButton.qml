import QtQuick
import KivoVPN.Screens

// The floating promotion button: the promotion's image from the network (an http or https address
// only), the placeholder at 30 px when it cannot be loaded. A tap opens the promotion's link.
Item {
    id: button
    objectName: "promotionButton"

    required property HomeController home
    required property HomeCardViews cardViews

    Image {
        id: image
        objectName: "promotionImage"
        anchors.fill: parent
        visible: status === Image.Ready
        source: button.cardViews.promotion.iconUrl
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
    }
    Image {
        objectName: "promotionPlaceholder"
        anchors.centerIn: parent
        visible: image.status === Image.Error
        width: 30
        height: 30
        source: visible ? button.home.assetUrl("images/placeholder.png") : ""
        fillMode: Image.PreserveAspectFit
    }
    MouseArea {
        objectName: "promotionTap"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.home.openPromotionLink(button.cardViews.promotion.webLanguage)
    }
}
