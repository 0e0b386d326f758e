import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The page of "/errorpage", and the view shown in place of any view that fails to build. Its
// button ends the process at once (exit code 0) without stopping the core service.
Rectangle {
    id: page
    objectName: "noInternetPage"
    color: AppTheme.theme.scaffoldBackgroundColor
    // The installed Material font (its family).
    readonly property var materialFont: IconGlyphs.material("")

    Column {
        anchors.centerIn: parent
        spacing: 16

        // wifi_off of the installed Material font.
        Text {
            objectName: "noInternetIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            text: String.fromCodePoint(0xE738)
            font.family: page.materialFont.family
            font.pixelSize: 64
            textFormat: Text.PlainText
            color: AppTheme.theme.colorScheme.primary
        }
        AppText {
            objectName: "internetErrorText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Translations.tr("internet_error", Translations.revision)
            weight: 700
            horizontalAlignment: Text.AlignHCenter
        }
        AppButton {
            objectName: "exitButton"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: MyButtonType.Elevated
            pressAction: () => AppLifecycle.quitNow()
            AppText {
                text: Translations.tr("exit", Translations.revision)
                weight: 700
                textColor: AppTheme.theme.colorScheme.onPrimary
            }
        }
    }
}
