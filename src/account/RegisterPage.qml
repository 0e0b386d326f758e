import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account

// The registration page, route "/register": the address, the password twice, the optional
// invitation code, the create button and the way back to the sign-in.
AccountFormPage {
    id: page
    objectName: "registerPage"

    // Opened from the sign-in page (directly or through the password reset): "sign_in" goes back.
    property bool fromLogin: false
    // Registered with the route.
    required property RegisterController controller

    heading: Translations.tr("create_account", Translations.revision)
    subheading: Translations.tr("sign_up_to_new_account", Translations.revision)

    // Enter moves on to the next field; nothing here submits the form but the button.
    AccountTextField {
        id: emailField
        objectName: "registerEmail"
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
        objectName: "registerPassword"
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
            objectName: "registerShowPassword"
            shown: page.controller.showPassword
            onToggled: page.controller.showPassword = !page.controller.showPassword
        }
    }
    VSpace { size: 16 }
    AccountTextField {
        id: confirmationField
        objectName: "registerConfirmation"
        Layout.fillWidth: true
        label: Translations.tr("confirm_password", Translations.revision)
        icon: "lock"
        text: page.controller.confirmation
        errorText: page.controller.confirmationError
        obscured: !page.controller.showPassword
        onEdited: text => page.controller.confirmation = text
        input.inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
        KeyNavigation.tab: inviteField.input
        onAccepted: inviteField.input.forceActiveFocus()
        trailing: PasswordEyeButton {
            objectName: "registerShowConfirmation"
            shown: page.controller.showPassword
            onToggled: page.controller.showPassword = !page.controller.showPassword
        }
    }
    VSpace { size: 16 }
    AccountTextField {
        id: inviteField
        objectName: "registerInviteCode"
        Layout.fillWidth: true
        label: Translations.tr("invite_code_hint", Translations.revision)
        icon: "card_giftcard"
        text: page.controller.inviteCode
        errorText: page.controller.inviteCodeError
        onEdited: text => page.controller.inviteCode = text
        input.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
    }
    VSpace { size: 24 }
    AccountSubmitRow {
        label: Translations.tr("create", Translations.revision)
        busy: page.controller.isRegistering
        buttonName: "registerSubmit"
        pressAction: () => page.controller.registerPressed()
    }
    VSpace { size: 24 }
    AccountLinkRow {
        question: Translations.tr("already_have_an_account", Translations.revision)
        link: Translations.tr("sign_in", Translations.revision)
        linkName: "registerSignIn"
        pressAction: () => page.controller.signInPressed({ fromLogin: page.fromLogin })
    }
}
