pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// A plan's features: a green check for what it supports, a red cross and struck-through text for
// what it does not.
StoreSheet {
    id: sheet
    objectName: "planDetailSheet"

    property string planName: ""
    property var features: []

    AppText {
        width: parent.width
        text: sheet.planName
        kind: MyTextType.TitleLarge
        horizontalAlignment: Text.AlignHCenter
    }
    RowLayout {
        width: parent.width
        spacing: 8
        Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.theme.dividerColor }
        AppText {
            text: Translations.tr("plan_detail", Translations.revision)
            kind: MyTextType.BodySmall
            dimmed: true
            wrapMode: Text.NoWrap
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.theme.dividerColor }
    }
    Repeater {
        model: sheet.features
        delegate: RowLayout {
            id: featureRow
            required property var modelData
            objectName: "planFeature"
            width: sheet.availableWidth
            spacing: 8
            StoreIcon {
                name: featureRow.modelData.support ? "check_circle" : "cancel"
                size: 18
                color: featureRow.modelData.support ? AppTheme.green : AppTheme.red
            }
            AppText {
                Layout.fillWidth: true
                text: featureRow.modelData.text
                kind: MyTextType.BodyMedium
                decoration: featureRow.modelData.support ? AppText.None : AppText.LineThrough
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
