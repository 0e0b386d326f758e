import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Stands for a tab's page until that page lands: the tab's label in the middle.
Rectangle {
    id: placeholder
    objectName: "tabPlaceholder_" + tabKey

    // The tab's label key ("home", "nodes", "plans", "profile").
    required property string tabKey

    color: AppTheme.theme.scaffoldBackgroundColor

    AppText {
        objectName: "tabPlaceholderLabel"
        anchors.centerIn: parent
        text: Translations.tr(placeholder.tabKey, Translations.revision)
        kind: MyTextType.TitleMedium
        weight: 700
    }
}
