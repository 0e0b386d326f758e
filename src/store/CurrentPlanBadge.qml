import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// "current_plan" in a small box beside the plan's name: green while the plan is active, else red.
// Shown only on the card of the subscription's plan.
AppBox {
    id: badge

    property bool active: true

    radius: 4
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    color: active ? AppTheme.green : AppTheme.red

    AppText {
        text: Translations.tr("current_plan", Translations.revision)
        kind: MyTextType.LabelSmall
        weight: 700
        textColor: "white"
        wrapMode: Text.NoWrap
    }
}
