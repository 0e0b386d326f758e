import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The consent to the terms of use and the privacy policy; refusing ends the program.
AppAlert {
    id: dialog
    objectName: "termsDialog"
    visible: SplashDialogs.termsDialogOpen
    title: Translations.tr("terms_and_privacy_policy_windows_title", Translations.revision)
    actionLineHeight: 1.2
    actions: [
        { text: Translations.tr("refuse", Translations.revision), objectName: "termsRefuse",
          action: () => SplashDialogs.refuseTerms() },
        { text: Translations.tr("accept", Translations.revision), objectName: "termsAccept",
          action: () => SplashDialogs.acceptTerms() }
    ]

    body: Component {
        Text {
            id: paragraph
            objectName: "termsText"
            readonly property var style: AppTypography.textStyle(MyTextType.TitleSmall, NaN, 0, undefined, NaN, 0.2,
                                                                 false, false, AppTheme.dark ? 1 : 0)
            width: parent.width
            // Built in C++ from the translations, each escaped; only the two links are markup.
            text: SplashDialogs.termsText(Translations.revision)
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            color: style.color
            linkColor: AppTheme.baseTheme.colorScheme.primary
            font.family: style.family
            font.pixelSize: style.pixelSize
            font.weight: style.weight > 0 ? style.weight : Font.Normal
            font.letterSpacing: 0.2
            onLinkActivated: link => SplashDialogs.openTermsLink(link)

            HoverHandler {
                cursorShape: paragraph.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }
}
