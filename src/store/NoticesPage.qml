pragma ComponentBehavior: Bound
import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The notification page ("/notification"): the thin refresh line, the app bar with its back arrow
// and close icon, then the loading skeleton until the first load has ended, and after it the action
// "mark_as_read" over the notices' expansion panels, which can be pulled down to refresh.
Rectangle {
    id: page
    objectName: "noticesPage"
    color: AppTheme.theme.scaffoldBackgroundColor
    Behavior on color { ColorAnimation { duration: 500 } }

    // The existing controller, else a new one bound to this route.
    required property NoticesPageController controller
    readonly property color primary: AppTheme.theme.colorScheme.primary
    readonly property var materialFont: IconGlyphs.material("")

    // The refresh line: a running segment while a refresh runs, an empty strip otherwise.
    Item {
        id: refreshLine
        objectName: "noticesRefreshLine"
        width: parent.width
        height: 2
        clip: true
        Rectangle {
            objectName: "noticesRefreshIndicator"
            visible: page.controller.isLoading
            width: parent.width * 0.3
            height: parent.height
            color: page.primary
            NumberAnimation on x {
                running: page.controller.isLoading
                loops: Animation.Infinite
                from: -refreshLine.width * 0.3
                to: refreshLine.width
                duration: 1200
            }
        }
    }

    // App bar: back arrow, title, close icon.
    Item {
        id: appBar
        objectName: "noticesAppBar"
        anchors.top: refreshLine.bottom
        width: parent.width
        height: 56

        AppBox {
            objectName: "noticesBackButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            padding: 16
            color: "transparent"
            tapAction: () => Router.back()
            Text { font.family: page.materialFont.family; font.pixelSize: 24; text: String.fromCodePoint(0xE05C); textFormat: Text.PlainText; color: AppTheme.theme.colorScheme.onBackground }
        }
        AppText {
            objectName: "noticesTitle"
            anchors.left: parent.left
            anchors.leftMargin: 56
            anchors.verticalCenter: parent.verticalCenter
            text: Translations.tr("notification", Translations.revision)
            kind: MyTextType.BodyLarge
            weight: 700
            lineHeightFactor: 1.2
        }
        AppBox {
            objectName: "noticesCloseButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            color: "transparent"
            tapAction: () => Router.back()
            AppIcon { set: IconSet.Material; code: 0xEF57; size: 24; color: AppTheme.theme.colorScheme.onBackground }
        }
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        PageLoadingSkeleton {
            objectName: "noticesSkeleton"
            visible: page.controller.isFirstLoad
            anchors.fill: parent
            anchors.topMargin: 30
        }

        Item {
            objectName: "noticesContent"
            visible: !page.controller.isFirstLoad
            anchors.fill: parent
            anchors.margins: 16

            Item {
                id: actions
                width: parent.width
                height: markAll.implicitHeight
                AppBox {
                    id: markAll
                    objectName: "markAllReadButton"
                    anchors.right: parent.right
                    padding: 0
                    color: "transparent"
                    tapAction: () => page.controller.onMarkAllReadTapped()
                    AppText {
                        text: Translations.tr("mark_as_read", Translations.revision)
                        weight: 700
                        lineHeightFactor: 1.2
                        textColor: page.primary
                    }
                }
            }

            Flickable {
                id: flick
                objectName: "noticesList"
                anchors.top: actions.bottom
                anchors.topMargin: 16
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentWidth: width
                contentHeight: panels.height + 4
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                // A pull past the top edge, released, refreshes.
                readonly property real pullDistance: 64
                property bool pulled: false
                onContentYChanged: if (dragging && contentY < -pullDistance) pulled = true
                onDraggingChanged: {
                    if (!dragging && pulled) {
                        pulled = false
                        page.controller.onPulledToRefresh()
                    }
                }

                AppSpinner {
                    objectName: "noticesPullIndicator"
                    visible: flick.contentY < -8
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -flick.contentY / 2 - size / 2
                    size: 24
                    strokeWidth: 2.5
                }

                // The expansion panels, clipped to rounded corners.
                Column {
                    id: panels
                    objectName: "noticePanels"
                    width: flick.width
                    spacing: 0

                    Repeater {
                        model: page.controller.panels
                        delegate: NoticePanel {
                            required property var modelData
                            width: flick.width
                            panel: modelData
                            first: modelData.index === 0
                            last: modelData.index === page.controller.panels.length - 1
                            onToggled: (open) => page.controller.onNoticePanelToggled(modelData.index, open)
                            onLinkOpened: (link) => page.controller.openNoticeLink(link)
                        }
                    }
                }
            }
        }
    }
}
