import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The sign-in page, route "/login": the e-mail address and the password, "forgot_password", the
// sign-in button and the way to the registration.
Rectangle {
    id: page
    objectName: "loginPage"

    // The pre-fill after a registration; absent when the route was opened without them.
    property var userEmail: undefined
    property var userPassword: undefined
    // Registered with the route: the password-reset page above this one finds it and fills it.
    required property LoginController controller
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    color: AppTheme.theme.scaffoldBackgroundColor

    function routeArguments() {
        const args = {}
        if (userEmail !== undefined)
            args.userEmail = userEmail
        if (userPassword !== undefined)
            args.userPassword = userPassword
        return args
    }

    Component.onCompleted: afterFirstFrame.start()

    Timer {
        id: afterFirstFrame
        interval: 0
        onTriggered: page.controller.prefillLoginForm(page.routeArguments())
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            AppText {
                objectName: "loginHeading"
                Layout.fillWidth: true
                text: Translations.tr("hello", Translations.revision)
                kind: MyTextType.DisplaySmall
                weight: 700
            }
            VSpace { size: 8 }
            AppText {
                Layout.fillWidth: true
                text: Translations.tr("sign_in_your_account", Translations.revision)
                kind: MyTextType.TitleMedium
                dimmed: true
            }
            VSpace { size: 32 }

            AccountTextField {
                id: emailField
                objectName: "loginEmail"
                Layout.fillWidth: true
                label: Translations.tr("email_address", Translations.revision)
                icon: "mail_outline"
                text: page.controller.email
                errorText: page.controller.emailError
                onEdited: text => page.controller.email = text
                input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                input.focus: true
                KeyNavigation.tab: passwordField.input
                onAccepted: passwordField.input.forceActiveFocus()
            }
            VSpace { size: 16 }
            AccountTextField {
                id: passwordField
                objectName: "loginPassword"
                Layout.fillWidth: true
                label: Translations.tr("password", Translations.revision)
                icon: "lock"
                text: page.controller.password
                errorText: page.controller.passwordError
                obscured: !page.controller.showPassword
                onEdited: text => page.controller.password = text
                input.inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
                onAccepted: page.controller.signInPressed()
                trailing: AppBox {
                    objectName: "loginShowPassword"
                    padding: 8
                    color: "transparent"
                    tapAction: () => page.controller.showPassword = !page.controller.showPassword
                    AppIcon {
                        material: page.controller.showPassword ? "visibility" : "visibility_off"
                        size: 20
                        color: page.scheme.onSurfaceVariant
                    }
                }
            }
            VSpace { size: 8 }
            AppButton {
                objectName: "loginForgotPassword"
                Layout.alignment: Qt.AlignRight
                kind: MyButtonType.Text
                pressAction: () => Router.push("/forgotpassword")
                AppText {
                    text: Translations.tr("forgot_password", Translations.revision)
                    kind: MyTextType.LabelLarge
                    textColor: page.scheme.primary
                }
            }
            VSpace { size: 24 }
            RowLayout {
                Layout.fillWidth: true
                AppText {
                    Layout.fillWidth: true
                    text: Translations.tr("sign_in", Translations.revision)
                    kind: MyTextType.HeadlineMedium
                    weight: 700
                    wrapMode: Text.NoWrap
                }
                AppButton {
                    objectName: "loginSubmit"
                    kind: MyButtonType.Elevated
                    elevation: 2
                    cornerRadius: 28
                    padding: 18
                    pressAction: () => page.controller.signInPressed()
                    Item {
                        width: 20
                        height: 20
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !page.controller.isSigningIn
                            material: "arrow_forward"
                            size: 20
                            color: page.scheme.onPrimary
                        }
                        AppSpinner {
                            objectName: "loginProgress"
                            anchors.centerIn: parent
                            visible: page.controller.isSigningIn
                            size: 16
                            color: page.scheme.onPrimary
                        }
                    }
                }
            }
            VSpace { size: 24 }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Translations.tr("do_not_have_an_account", Translations.revision)
                    wrapMode: Text.NoWrap
                }
                AppButton {
                    objectName: "loginRegister"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: MyButtonType.Text
                    pressAction: () => Router.push("/register", { fromLogin: true })
                    AppText {
                        text: Translations.tr("register", Translations.revision)
                        kind: MyTextType.LabelLarge
                        textColor: page.scheme.primary
                    }
                }
            }
        }
    }
}
