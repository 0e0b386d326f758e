import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The start page, route "/": a picture and the welcome lines, the start-up checks' busy state, then
// the sign-in and registration buttons; the support-chat and web-site links at the bottom.
Rectangle {
    id: page
    objectName: "splashPage"

    // The route's message (after a sign-out), shown in red after the first frame when not empty.
    property var snackText: ""
    // Registered with the route: a rebuilt page gets the same controller, and the checks run once.
    required property SplashController controller
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    color: AppTheme.theme.scaffoldBackgroundColor

    Component.onCompleted: afterFirstFrame.start()

    Timer {
        id: afterFirstFrame
        interval: 0
        onTriggered: page.controller.showSnackText({ snackText: page.snackText })
    }

    // The tray's Show, Hide, Launch At Login and Quit, on this page and on the pages above it
    // (sign-in, registration, reset), and under the upgrade and emergency dialogs.
    WindowTrayListener {
        objectName: "splashListener"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        anchors.topMargin: Kit.topSafeInset() + 20
        spacing: 0

        AppBox {
            objectName: "splashPicture"
            Layout.fillWidth: true
            Layout.preferredHeight: AppInfo.windowHeight * 0.3
            radius: 24
            padding: 0
            clipContent: true
            alignment: Qt.AlignCenter

            Image {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                source: AppInfo.assetUrl("images/splash_large.png")
                fillMode: Image.PreserveAspectCrop
                horizontalAlignment: Image.AlignHCenter
                verticalAlignment: Image.AlignVCenter
                smooth: false
                asynchronous: true
            }
        }

        VSpace { size: 32 }
        AppText {
            objectName: "splashTitle"
            Layout.fillWidth: true
            text: Translations.tr("splash_title", Translations.revision)
            kind: MyTextType.HeadlineSmall
            weight: 700
            lineHeightFactor: 1.2
        }
        VSpace { size: 12 }
        AppText {
            Layout.fillWidth: true
            text: Translations.tr("splash_subtitle", Translations.revision)
            kind: MyTextType.BodySmall
            lineHeightFactor: 1.2
        }
        VSpace { size: 12 }
        Row {
            objectName: "splashRating"
            Repeater {
                model: 5
                AppBox {
                    radius: 8
                    padding: 4
                    rightMargin: 8
                    color: AppTheme.baseTheme.colorScheme.primary
                    AppIcon {
                        set: IconSet.Material
                        code: 0xE5F9
                        size: 16
                        color: AppTheme.baseTheme.colorScheme.onPrimary
                    }
                }
            }
        }
        VSpace { size: 12 }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AppText {
                width: parent.width
                text: Translations.tr("splash_trust", Translations.revision)
                kind: MyTextType.BodySmall
                lineHeightFactor: 1.2
                dimmed: true
            }
        }

        // The action area follows the busy flags.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: page.controller.busy ? busyColumn.implicitHeight : buttons.implicitHeight

            Column {
                id: busyColumn
                objectName: "splashBusy"
                visible: page.controller.busy
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                AppSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 30
                    strokeWidth: 2
                    color: page.scheme.primary
                }
                AppText {
                    objectName: "splashBusyLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Translations.tr(page.controller.updatingIpDatabase ? "updating_ip_databse" : "loading",
                                          Translations.revision)
                    weight: 700
                    lineHeightFactor: 1.2
                }
            }

            RowLayout {
                id: buttons
                objectName: "splashButtons"
                visible: !page.controller.busy
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 20

                AppButton {
                    objectName: "splashSignInButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    expand: true
                    kind: MyButtonType.Outlined
                    topPadding: 24
                    bottomPadding: 24
                    cornerRadius: 8
                    borderColor: AppTheme.theme.dividerColor
                    pressAction: () => Router.push("/login")
                    AppText {
                        text: Translations.tr("sign_in", Translations.revision)
                        kind: MyTextType.LabelLarge
                    }
                }
                AppButton {
                    objectName: "splashRegisterButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    expand: true
                    kind: MyButtonType.Elevated
                    topPadding: 24
                    bottomPadding: 24
                    cornerRadius: 8
                    elevation: 0
                    primaryColor: page.scheme.primary
                    borderColor: page.scheme.primary
                    pressAction: () => Router.push("/register")
                    AppText {
                        text: Translations.tr("register", Translations.revision)
                        kind: MyTextType.LabelLarge
                        textColor: page.scheme.onPrimary
                    }
                }
            }
        }

        VSpace { size: 8 }
        Row {
            objectName: "splashLinks"
            Layout.alignment: Qt.AlignHCenter
            spacing: 6

            AppBox {
                objectName: "splashContactUs"
                padding: 0
                color: "transparent"
                tapAction: () => page.controller.openGuestSupportChat()
                AppText {
                    text: Translations.tr("contact_us", Translations.revision)
                    kind: MyTextType.TitleSmall
                    decoration: AppText.Underline
                    textColor: page.scheme.primary
                    lineHeightFactor: 1.2
                }
            }
            AppText {
                text: "|"
                weight: 600
                letterSpacingValue: 0.15
                lineHeightFactor: 1.2
                textColor: page.scheme.onBackground
            }
            Item {
                width: page.controller.siteLinkBusy ? 10 : siteLink.width
                height: siteLink.height

                AppSpinner {
                    visible: page.controller.siteLinkBusy
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    strokeWidth: 2
                    color: page.scheme.onBackground
                }
                AppBox {
                    id: siteLink
                    objectName: "splashWebsite"
                    visible: !page.controller.siteLinkBusy
                    padding: 0
                    color: "transparent"
                    tapAction: () => page.controller.openOfficialWebsite()
                    AppText {
                        text: Translations.tr("go_website", Translations.revision)
                        kind: MyTextType.TitleSmall
                        decoration: AppText.Underline
                        textColor: page.scheme.primary
                        lineHeightFactor: 1.2
                    }
                }
            }
        }
    }
}
