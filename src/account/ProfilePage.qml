pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The profile tab: the thin refresh line, the loading placeholder until the first refresh has
// ended, then the header with its refresh button, the account, content, support and about
// sections, the version line and the logout control, in a list that refreshes when pulled down.
Rectangle {
    id: page
    objectName: "profilePage"
    color: AppTheme.theme.scaffoldBackgroundColor

    // The registered controller, else a new one.
    required property ProfilePageController controller
    readonly property color primary: AppTheme.theme.colorScheme.primary
    readonly property color onBackground: AppTheme.theme.colorScheme.onBackground
    readonly property int rev: Translations.revision
    // The busy icons' turn, 0..1: the home's spin, which the host gives (the home is another layer's).
    property real spin: 0

    readonly property var materialFont: IconGlyphs.material("")

    function tr(key) { return Translations.tr(key, page.rev) }

    // A glyph of the Material font by the installed font's own code point (its ligatures do not draw here).
    component Glyph: Text {
        property int code: 0
        property real size: 22
        font.family: page.materialFont.family
        font.pixelSize: size
        text: String.fromCodePoint(code)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Item {
        id: refreshLine
        objectName: "profileRefreshLine"
        width: parent.width
        height: 2
        clip: true
        Rectangle {
            visible: page.controller.isLoading
            width: parent.width * 0.3
            height: parent.height
            color: page.primary
            NumberAnimation on x {
                running: page.controller.isLoading
                loops: Animation.Infinite
                from: -refreshLine.width * 0.3
                to: refreshLine.width
                duration: 1200
            }
        }
    }

    PageLoadingSkeleton {
        objectName: "profileSkeleton"
        visible: page.controller.isFirstLoad
        anchors.top: refreshLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // One row: icon, label (with an optional small line), an optional value, then a progress
    // circle while busy or a chevron.
    component ProfileRow: AppBox {
        id: row
        property int iconCode: 0
        property string label
        property string explain: ""
        property string value: ""
        property bool busy: false
        property bool chevron: true
        property var action: null
        width: parent ? parent.width : 0
        padding: 0
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 14
        color: "transparent"
        tapAction: row.action
        Item {
            implicitWidth: row.width - 32
            implicitHeight: Math.max(24, labels.implicitHeight)
            Glyph {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                code: row.iconCode
                size: 22
                color: page.primary
            }
            Column {
                id: labels
                anchors.left: icon.right
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                AppText { text: row.label; weight: 500 }
                AppText {
                    visible: row.explain !== ""
                    text: row.explain
                    kind: MyTextType.BodySmall
                    dimmed: true
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppText {
                    objectName: row.objectName + "Value"
                    visible: row.value !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.value
                    weight: 600
                }
                AppSpinner {
                    visible: row.busy
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                }
                Glyph {
                    visible: row.chevron && !row.busy
                    anchors.verticalCenter: parent.verticalCenter
                    code: 0xE13F
                    size: 20
                    color: "#FF9E9E9E"
                }
            }
        }
    }

    component SectionTitle: AppText {
        leftPadding: 16
        topPadding: 18
        bottomPadding: 6
        kind: MyTextType.BodySmall
        dimmed: true
        weight: 600
    }

    component Card: Rectangle {
        default property alias rows: column.data
        width: parent ? parent.width : 0
        height: column.implicitHeight
        radius: 12
        color: AppTheme.theme.cardColor
        Column { id: column; width: parent.width }
    }

    Flickable {
        id: flick
        objectName: "profileList"
        visible: !page.controller.isFirstLoad
        anchors.top: refreshLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        contentWidth: width
        contentHeight: content.implicitHeight + 110
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        readonly property real pullDistance: 64
        property bool pulled: false
        onContentYChanged: if (dragging && contentY < -pullDistance) pulled = true
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false
                page.controller.onPulledToRefresh()
            }
        }

        AppSpinner {
            visible: flick.contentY < -8
            anchors.horizontalCenter: parent.horizontalCenter
            y: -flick.contentY / 2 - size / 2
            size: 24
            strokeWidth: 2.5
        }

        Column {
            id: content
            width: flick.width

            // Header: accent bar, title, refresh button.
            Item {
                width: parent.width
                height: 56
                Rectangle {
                    id: accent
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4
                    height: 18
                    radius: 2
                    color: page.primary
                }
                AppText {
                    anchors.left: accent.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.tr("profile")
                    kind: MyTextType.TitleLarge
                }
                AppBox {
                    objectName: "profileRefreshButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 8
                    color: "transparent"
                    tapAction: () => page.controller.onRefreshTapped()
                    Glyph {
                        code: page.controller.isLoading ? 0xE66A : 0xE52F
                        size: 22
                        color: page.primary
                        rotation: page.controller.isLoading ? -page.spin * 360 : 0
                    }
                }
            }

            SectionTitle { text: page.tr("account") }
            Card {
                ProfileRow { objectName: "profileEmailRow"; iconCode: 0xE49E; label: page.controller.emailText; chevron: false }
                ProfileRow { objectName: "profilePlanRow"; iconCode: 0xE905; label: page.controller.planText; chevron: false }
            }

            SectionTitle { text: page.tr("content") }
            Card {
                ProfileRow {
                    objectName: "profileBalanceRow"
                    iconCode: 0xE011
                    label: page.tr("balance")
                    explain: page.tr("balance_explain")
                    value: page.controller.balanceText
                    chevron: false
                }
                ProfileRow {
                    objectName: "profileCommissionRow"
                    iconCode: 0xE405
                    label: page.tr("commission_balance")
                    value: page.controller.commissionText
                    busy: page.controller.isOpeningInvite
                    action: () => page.controller.onShortcutTapped("/invite")
                }
                ProfileRow {
                    objectName: "profileOrdersRow"
                    iconCode: 0xE81B
                    label: page.tr("my_orders")
                    busy: page.controller.isOpeningOrders
                    action: () => page.controller.onShortcutTapped("/order")
                }
                ProfileRow {
                    objectName: "profileTicketsRow"
                    iconCode: 0xE16E
                    label: page.tr("my_tickets")
                    busy: page.controller.isOpeningTickets
                    action: () => page.controller.onShortcutTapped("/ticket")
                }
                ProfileRow {
                    objectName: "profileProfileRow"
                    iconCode: 0xEAB3
                    label: page.tr("my_profile")
                    busy: page.controller.isOpeningProfile
                    action: () => page.controller.onShortcutTapped("/profile")
                }
            }

            SectionTitle { text: page.tr("support") }
            Card {
                ProfileRow {
                    objectName: "profileSupportRow"
                    iconCode: 0xE841
                    label: page.tr("help_center_feedback")
                    action: () => page.controller.openSupportChat()
                }
                ProfileRow {
                    objectName: "profileTelegramRow"
                    visible: page.controller.hasTelegramGroup
                    iconCode: 0xE583
                    label: page.tr("telegram_group")
                    action: () => page.controller.openAboutLink("telegram_group")
                }
            }

            SectionTitle { text: page.tr("about") }
            Card {
                ProfileRow {
                    objectName: "profileTermsRow"
                    iconCode: 0xE1AA
                    label: page.tr("terms_of_use")
                    action: () => page.controller.openAboutLink("terms_of_use")
                }
                ProfileRow {
                    objectName: "profilePrivacyRow"
                    iconCode: 0xE80E
                    label: page.tr("privacy_policy")
                    action: () => page.controller.openAboutLink("privacy_policy")
                }
                ProfileRow {
                    objectName: "profileWebsiteRow"
                    iconCode: 0xE35B
                    label: page.tr("official_website")
                    action: () => page.controller.openAboutLink("official_website")
                }
                ProfileRow {
                    objectName: "profileTwitterRow"
                    iconCode: 0xE051
                    label: page.tr("twitter")
                    action: () => page.controller.openAboutLink("twitter")
                }
            }

            Item { width: 1; height: 16 }
            Rectangle { width: parent.width; height: 1; color: AppTheme.theme.dividerColor }
            Item { width: 1; height: 12 }
            AppText {
                objectName: "profileVersionText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppInfo.appName + " V" + AppInfo.version + "+" + AppInfo.buildNumber
                kind: MyTextType.BodySmall
                dimmed: true
            }
            Item { width: 1; height: 12 }

            AppBox {
                objectName: "profileLogoutButton"
                width: parent.width
                radius: 4
                padding: 12
                color: page.primary
                alignment: Qt.AlignCenter
                tapAction: () => page.controller.onLogoutTapped()
                Row {
                    spacing: 8
                    Item {
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        AppSpinner { visible: page.controller.signedOut; size: 16; color: "white" }
                        Glyph { visible: !page.controller.signedOut; code: 0xEAAD; size: 16; color: "white" }
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.tr("logout")
                        weight: 700
                        textColor: "white"
                    }
                }
            }
        }
    }
}
