import QtQuick
import KivoVPN.Shell.Kit
import KivoVPN.Screens

// The notice ticker (tall layout only, while unread notices exist): one line with the unread notice
// at HomeFlags.noticeIndex, cross-fading to the next in 1 s. A tap opens the notices.
Item {
    id: ticker
    objectName: "noticeTicker"

    required property HomeController home
    required property HomeCardViews cardViews

    visible: cardViews.notice.tickerShown
    implicitHeight: visible ? card.height + 10 : 0

    // Two lines take turns: the new title fades in over the old one.
    property bool frontIsA: true
    property string titleA: cardViews.notice.tickerTitle
    property string titleB: ""
    Connections {
        target: ticker.cardViews
        function onNoticeChanged() {
            const next = ticker.cardViews.notice.tickerTitle
            if (next === (ticker.frontIsA ? ticker.titleA : ticker.titleB))
                return
            if (ticker.frontIsA)
                ticker.titleB = next
            else
                ticker.titleA = next
            ticker.frontIsA = !ticker.frontIsA
        }
    }

    AppShadowCard {
        id: card
        width: parent.width
        height: row.height + 16
        radius: 45

        Row {
            id: row
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 8

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                set: IconSet.FontAwesome
                code: 0xF8FA
                size: 16
            }
            Item {
                width: row.width - 24
                height: lineA.height

                AppText {
                    id: lineA
                    objectName: ticker.frontIsA ? "noticeTickerTitle" : "noticeTickerOldTitle"
                    width: parent.width
                    text: ticker.titleA
                    weight: 700
                    lineHeightFactor: 1.2
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    opacity: ticker.frontIsA ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 1000; easing.type: Easing.Linear } }
                }
                AppText {
                    objectName: ticker.frontIsA ? "noticeTickerOldTitle" : "noticeTickerTitle"
                    width: parent.width
                    text: ticker.titleB
                    weight: 700
                    lineHeightFactor: 1.2
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    opacity: ticker.frontIsA ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 1000; easing.type: Easing.Linear } }
                }
            }
        }
    }

    MouseArea {
        objectName: "noticeTickerTap"
        anchors.fill: card
        cursorShape: Qt.PointingHandCursor
        onClicked: ticker.home.openNoticesPage()
    }
}
