pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The plans tab's help: what a plan's data, the data reset, the reset cycle and a plan without
// expiry mean.
StoreSheet {
    id: sheet
    objectName: "planExplainDialog"

    AppText {
        width: parent.width
        text: Translations.tr("plan_explain", Translations.revision)
        kind: MyTextType.TitleLarge
        horizontalAlignment: Text.AlignHCenter
    }
    Repeater {
        model: [
            ["plan_data_title", "plan_data_content"],
            ["reset_pck_title", "reset_pck_content"],
            ["reset_cycle_title", "reset_cycle_content"],
            ["no_expire_plan", "no_expire_plan_explain"],
            ["plan_example", ""]
        ]
        delegate: Column {
            id: section
            required property var modelData
            width: sheet.availableWidth
            spacing: 4
            topPadding: 8
            AppText {
                width: parent.width
                text: Translations.tr(section.modelData[0], Translations.revision)
                kind: MyTextType.TitleSmall
            }
            AppText {
                width: parent.width
                visible: section.modelData[1].length > 0
                text: section.modelData[1].length > 0 ? Translations.tr(section.modelData[1], Translations.revision) : ""
                kind: MyTextType.BodySmall
                lineHeightFactor: 1.3
            }
        }
    }
}
