import QtQuick
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Shown by the clock check when the computer's clock is off; the start-up checks wait until it is
// closed.
AppAlert {
    id: alert
    objectName: "timeSyncAlert"
    visible: SplashDialogs.timeSyncAlertOpen
    title: Translations.tr("time_sync_alert_title", Translations.revision)
    text: Translations.tr("time_sync_alert_content", Translations.revision)
    actionLineHeight: 1.2
    actions: [{ text: Translations.tr("confirm", Translations.revision), objectName: "timeSyncAlertConfirm",
                action: () => SplashDialogs.closeTimeSyncAlert() }]

    Component.onCompleted: SplashDialogs.attachHost(alert)
}
