pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// The upgrade offer: a modal panel at the bottom of the window, closed only by its own cancel
// (when the upgrade may wait) or by the end of the process. Versions, change notes, the download's
// progress or failure, and its buttons; the state is UpgradeController's, so a rebuild (theme,
// language) changes nothing of it.
Popup {
    id: dialog
    objectName: "upgradeDialog"

    readonly property var scheme: AppTheme.baseTheme.colorScheme

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    // Its whole height, from the bottom of the window: a height left to the popup would follow the
    // content it had when first opened.
    height: implicitHeight
    y: parent ? parent.height - implicitHeight : 0
    width: parent ? parent.width : 400
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    leftPadding: 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 40
    visible: UpgradeController.dialogOpen
    // Escape is the cancel button, where the upgrade may wait.
    readonly property var cancelAction: UpgradeController.cancelShown ? () => UpgradeController.cancelUpgrade() : null

    Component.onCompleted: UpgradeController.attachHost(dialog)

    Overlay.modal: Rectangle { color: "#8A000000" }
    background: Item {
        clip: true
        // Rounded on top only: the lower corners of a taller rectangle fall outside.
        Rectangle {
            width: parent.width
            height: parent.height + 16
            radius: 16
            color: dialog.scheme.background
        }
    }

    // The content goes into the popup's own content item: no deferred assignment holding ids. Its
    // gaps get the column's width: a positioner skips an item of no width.
    contentWidth: availableWidth
    contentHeight: panelContent.implicitHeight

    component UpgradeButton: AppButton {
        id: upgradeButton
        property string label: ""
        expand: true
        kind: MyButtonType.Elevated
        elevation: 4
        cornerRadius: 24
        leftPadding: 24
        rightPadding: 24
        topPadding: 16
        bottomPadding: 16
        AppText {
            text: upgradeButton.label
            kind: MyTextType.BodySmall
            weight: 700
            lineHeightFactor: 1.2
            textColor: AppTheme.baseTheme.colorScheme.onPrimary
        }
    }

    LazyContent {
        id: panelContent
        width: dialog.availableWidth
        shown: dialog.visible
        sourceComponent: Component {
            Column {
                width: dialog.availableWidth
                spacing: 0

                Item {
                    width: parent.width
                    height: Math.max(title.implicitHeight, contact.implicitHeight)
                    AppText {
                        id: title
                        objectName: "upgradeTitle"
                        anchors.left: parent.left
                        anchors.right: contact.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: Translations.tr("new_version_title", Translations.revision)
                        kind: MyTextType.TitleLarge
                        lineHeightFactor: 1.2
                    }
                    AppText {
                        id: contact
                        objectName: "upgradeContactUs"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.NoWrap
                        text: Translations.tr("contact_us", Translations.revision)
                        kind: MyTextType.TitleMedium
                        weight: 700
                        lineHeightFactor: 1.2
                        textColor: dialog.scheme.primary
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: UpgradeController.openSupportChat()
                        }
                    }
                }

                VSpace { size: 8; width: parent.width }
                AppText {
                    objectName: "upgradeCurrentVersion"
                    width: parent.width
                    text: Translations.tr("current_version", Translations.revision) + " " + UpgradeController.currentVersion
                    kind: MyTextType.BodySmall
                    size: 11
                    weight: 600
                    dimmed: true
                    lineHeightFactor: 1.2
                }
                VSpace { size: 4; width: parent.width }
                AppText {
                    objectName: "upgradeNewVersion"
                    width: parent.width
                    text: Translations.tr("new_version", Translations.revision) + " " + UpgradeController.newVersion
                    kind: MyTextType.BodySmall
                    size: 11
                    weight: 600
                    dimmed: true
                    lineHeightFactor: 1.2
                }

                VSpace { size: 8; width: parent.width }
                AppText {
                    width: parent.width
                    text: Translations.tr("update_log", Translations.revision)
                    weight: 700
                    lineHeightFactor: 1.2
                }
                VSpace { size: 4; width: parent.width }
                AppText {
                    objectName: "upgradeNotes"
                    width: parent.width
                    text: UpgradeController.changeNotes
                    kind: MyTextType.BodySmall
                    size: 11
                    weight: 600
                    dimmed: true
                    lineHeightFactor: 1.2
                }

                // The download's progress, or its failure.
                Column {
                    objectName: "upgradeProgressArea"
                    width: parent.width
                    visible: UpgradeController.downloading
                    VSpace { size: 16; width: parent.width }
                    Rectangle {
                        objectName: "upgradeProgressTrack"
                        width: parent.width
                        height: 4
                        color: Kit.withAlpha(dialog.scheme.primary, 26)
                        Rectangle {
                            objectName: "upgradeProgressBar"
                            width: parent.width * Math.max(0, Math.min(1, UpgradeController.downloadProgress))
                            height: parent.height
                            color: dialog.scheme.primary
                        }
                    }
                    AppText {
                        objectName: "upgradeProgressText"
                        width: parent.width
                        text: Translations.tr("downloading", Translations.revision) + " " + UpgradeController.progressPercent
                        kind: MyTextType.BodySmall
                        weight: 600
                        dimmed: true
                        lineHeightFactor: 1.2
                        textColor: dialog.scheme.onBackground
                    }
                }
                Column {
                    width: parent.width
                    visible: !UpgradeController.downloading && UpgradeController.failureKey !== ""
                    VSpace { size: 16; width: parent.width }
                    AppText {
                        objectName: "upgradeFailure"
                        width: parent.width
                        text: UpgradeController.failureKey === "" ? ""
                            : Translations.tr(UpgradeController.failureKey, Translations.revision)
                        kind: MyTextType.BodySmall
                        weight: 600
                        lineHeightFactor: 1.2
                        textColor: AppTheme.red
                        clip: true
                    }
                }

                VSpace { size: 32; width: parent.width }


                UpgradeButton {
                    objectName: "upgradeDownloadButton"
                    label: Translations.tr(UpgradeController.downloadButtonKey, Translations.revision)
                    pressAction: () => UpgradeController.startUpgradeDownload()
                }
                UpgradeButton {
                    objectName: "upgradePanButton"
                    visible: UpgradeController.panLinkShown
                    label: Translations.tr("pan_download", Translations.revision)
                    pressAction: () => UpgradeController.openPanLink()
                }
                UpgradeButton {
                    objectName: "upgradeOfficialButton"
                    visible: UpgradeController.officialWebShown
                    label: Translations.tr("official_website_download", Translations.revision)
                    pressAction: () => UpgradeController.openOfficialWeb()
                }
                VSpace {
                    size: 6
                    width: parent.width
                    visible: UpgradeController.cancelShown
                }
                UpgradeButton {
                    objectName: "upgradeCancelButton"
                    visible: UpgradeController.cancelShown
                    label: Translations.tr("cancel_upgrade", Translations.revision)
                    pressAction: () => UpgradeController.cancelUpgrade()
                }
            }
        }
    }
}
