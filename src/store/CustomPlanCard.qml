import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The first card of the plans tab when the app configuration offers custom plans: its title,
// "contact_us" with a chat button that opens the guest support chat, and the explanation.
AppShadowCard {
    id: card

    readonly property var scheme: AppTheme.baseTheme.colorScheme

    // The chat button: the page opens the guest support chat.
    signal chatPressed()

    radius: 16
    implicitHeight: body.implicitHeight

    ColumnLayout {
        id: body
        width: card.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 12
            AppText {
                Layout.fillWidth: true
                text: Translations.tr("custom_plan", Translations.revision)
                kind: MyTextType.TitleMedium
                weight: 700
            }
            AppText {
                text: Translations.tr("contact_us", Translations.revision)
                kind: MyTextType.BodyMedium
                textColor: card.scheme.primary
                wrapMode: Text.NoWrap
            }
            AppButton {
                objectName: "customPlanChatButton"
                kind: MyButtonType.Text
                padding: 6
                pressAction: () => card.chatPressed()
                StoreIcon { name: "chat"; size: 22; color: card.scheme.primary }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            height: 1
            color: AppTheme.theme.dividerColor
        }
        AppText {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            text: Translations.tr("custom_plan_explain", Translations.revision)
            kind: MyTextType.BodySmall
            lineHeightFactor: 1.3
        }
    }
}
