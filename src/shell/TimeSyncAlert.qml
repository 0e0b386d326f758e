import QtQuick
import KivoVPN

// Shown by the clock check when the computer's clock is off; the start-up checks wait until it is
// closed.
StyledAlert {
    id: alert
    objectName: "timeSyncAlert"
    visible: SplashDialogs.timeSyncAlertOpen
    title: Translations.tr("time_sync_alert_title", Translations.revision)
    actions: [{ text: Translations.tr("confirm", Translations.revision), objectName: "timeSyncAlertConfirm",
                action: () => SplashDialogs.closeTimeSyncAlert() }]

    Component.onCompleted: SplashDialogs.attachHost(alert)

    body: Component {
        AppText {
            width: parent.width
            text: Translations.tr("time_sync_alert_content", Translations.revision)
            weight: 400
            lineHeightFactor: 1.2
        }
    }
}
