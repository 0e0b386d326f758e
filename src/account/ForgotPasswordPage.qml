import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The password-reset page, route "/forgotpassword": the address, the mailed code with its send
// button or the seconds until the next one, the new password twice, the submit button and the way
// to the registration.
AccountFormPage {
    id: page
    objectName: "forgotPage"

    // Registered with the route.
    required property ForgotPasswordController controller

    heading: Translations.tr("retrieve_password", Translations.revision)
    subheading: Translations.tr("enter_email_to_proceed_further", Translations.revision)

    AccountTextField {
        id: emailField
        objectName: "forgotEmail"
        Layout.fillWidth: true
        label: Translations.tr("email_address", Translations.revision)
        icon: "mail_outline"
        text: page.controller.email
        errorText: page.controller.emailError
        onEdited: text => page.controller.email = text
        input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        input.focus: true
        KeyNavigation.tab: codeField.input
        onAccepted: codeField.input.forceActiveFocus()
    }
    VSpace { size: 16 }
    AccountTextField {
        id: codeField
        objectName: "forgotCode"
        Layout.fillWidth: true
        label: Translations.tr("email_verify_code", Translations.revision)
        icon: "verified_user"
        text: page.controller.code
        errorText: page.controller.codeError
        onEdited: text => page.controller.code = text
        input.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        KeyNavigation.tab: passwordField.input
        onAccepted: passwordField.input.forceActiveFocus()
        // The app-wide countdown: the seconds left while it runs, else the send button.
        trailing: Item {
            implicitWidth: Math.max(countdown.implicitWidth, sendButton.implicitWidth, 14) + 6
            implicitHeight: 40
            width: implicitWidth
            height: implicitHeight
            AppText {
                id: countdown
                objectName: "forgotCountdown"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                visible: AppController.emailCodeCounting
                text: AppController.emailCodeSecondsLeft + "S"
                wrapMode: Text.NoWrap
            }
            AppButton {
                id: sendButton
                objectName: "forgotSendCode"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !AppController.emailCodeCounting && !page.controller.isSendingCode
                kind: MyButtonType.Text
                pressAction: () => page.controller.sendCodePressed()
                AppText {
                    text: Translations.tr("send_otp", Translations.revision)
                    kind: MyTextType.LabelLarge
                    textColor: page.scheme.primary
                    wrapMode: Text.NoWrap
                }
            }
            AppSpinner {
                objectName: "forgotSendProgress"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                visible: !AppController.emailCodeCounting && page.controller.isSendingCode
                size: 14
                color: page.scheme.primary
            }
        }
    }
    VSpace { size: 16 }
    AccountTextField {
        id: passwordField
        objectName: "forgotPassword"
        Layout.fillWidth: true
        label: Translations.tr("password", Translations.revision)
        icon: "lock"
        text: page.controller.password
        errorText: page.controller.passwordError
        obscured: !page.controller.showPassword
        onEdited: text => page.controller.password = text
        input.inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
        KeyNavigation.tab: confirmationField.input
        onAccepted: confirmationField.input.forceActiveFocus()
        trailing: PasswordEyeButton {
            objectName: "forgotShowPassword"
            shown: page.controller.showPassword
            onToggled: page.controller.showPassword = !page.controller.showPassword
        }
    }
    VSpace { size: 16 }
    AccountTextField {
        id: confirmationField
        objectName: "forgotConfirmation"
        Layout.fillWidth: true
        label: Translations.tr("confirm_password", Translations.revision)
        icon: "lock"
        text: page.controller.confirmation
        errorText: page.controller.confirmationError
        obscured: !page.controller.showPassword
        onEdited: text => page.controller.confirmation = text
        input.inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
        onAccepted: {
            page.controller.submitPressed()
            confirmationField.input.focus = false
        }
        trailing: PasswordEyeButton {
            objectName: "forgotShowConfirmation"
            shown: page.controller.showPassword
            onToggled: page.controller.showPassword = !page.controller.showPassword
        }
    }
    VSpace { size: 24 }
    AccountSubmitRow {
        label: Translations.tr("submit", Translations.revision)
        busy: page.controller.isResetting
        buttonName: "forgotSubmit"
        pressAction: () => page.controller.submitPressed()
    }
    VSpace { size: 24 }
    AccountLinkRow {
        question: Translations.tr("not_a_member", Translations.revision)
        link: Translations.tr("register", Translations.revision)
        linkName: "forgotRegister"
        pressAction: () => page.controller.registerPressed()
    }
}
