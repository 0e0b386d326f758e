import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Screens

// The home tab's header row: the brand at the start; the invite, support, notice bell (with the
// unread badge, swinging) and refresh buttons at the end.
Item {
    id: header
    objectName: "homeHeader"

    required property HomeController home
    required property HomeCardViews cardViews

    implicitHeight: 48

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter

        Image {
            objectName: "brandIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            sourceSize.width: 52
            sourceSize.height: 52
            source: header.home.assetUrl("images/brand/ic_launcher.png")
            fillMode: Image.PreserveAspectCrop
            clip: true
            smooth: true
        }
        AppText {
            objectName: "brandName"
            anchors.verticalCenter: parent.verticalCenter
            text: "ivoVPN"
            kind: MyTextType.TitleLarge
            size: 26
            lineHeightFactor: 1.2
            wrapMode: Text.NoWrap
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        AppIconButton {
            objectName: "inviteButton"
            code: 0xF1E0
            busy: header.home.flags.inviteLoading
            turn: busy ? header.home.spinValue : 0
            pressAction: () => header.home.onInviteTapped()
        }
        AppIconButton {
            objectName: "supportButton"
            code: 0xE14F
            pressAction: () => header.home.openSupportChat()
        }
        AppIconButton {
            objectName: "noticeBell"
            code: 0xF0F3
            turns: header.home.shakeAnimation
            pressAction: () => header.home.openNoticesPage()

            Rectangle {
                objectName: "noticeBadge"
                visible: header.cardViews.notice.badgeShown
                x: parent.width / 2 + 2
                y: 4
                width: Math.max(height, count.implicitWidth + 6)
                height: count.implicitHeight + 6
                radius: height / 2
                color: AppTheme.baseTheme.colorScheme.primary

                AppText {
                    id: count
                    objectName: "noticeBadgeText"
                    anchors.centerIn: parent
                    text: header.cardViews.notice.badgeText
                    size: 8
                    lineHeightFactor: 1.2
                    wrapMode: Text.NoWrap
                    textColor: AppTheme.baseTheme.colorScheme.onPrimary
                }
            }
        }
        AppIconButton {
            objectName: "refreshButton"
            code: 0xF01E
            busy: header.home.flags.isRefreshing
            turn: busy ? header.home.spinValue : 0
            pressAction: () => header.home.onSubscriptionRefreshTapped()
        }
    }
}
