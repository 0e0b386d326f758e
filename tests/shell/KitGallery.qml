import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Every kit view on one window-sized page, in the current theme; `chinese` switches the sample
// texts. The pixel test grabs it under a real display.
Rectangle {
    id: gallery
    objectName: "kitGallery"

    property bool chinese: false
    property string page: "kit" // "kit", "icons", "skeleton", "clip", "alert", "plainAlert",
                                // "openUrlAlert"
    function t(en, zh) { return chinese ? zh : en }

    width: 400
    height: 800
    color: AppTheme.theme.scaffoldBackgroundColor

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        visible: gallery.page === "kit"

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            AppText {
                objectName: "galleryTitle"
                text: gallery.t("Shared views", "共享视图")
                kind: MyTextType.HeadlineSmall
                weight: 700
                lineHeightFactor: 1.2
            }
            AppText {
                text: gallery.t("Connect in one tap and watch traffic and expiry.", "一键连接，随时查看流量与到期时间。")
                kind: MyTextType.BodySmall
                lineHeightFactor: 1.2
                Layout.fillWidth: true
            }

            Row {
                spacing: 8
                Repeater {
                    model: 5
                    delegate: AppBox {
                        radius: 8
                        padding: 4
                        color: AppTheme.baseTheme.colorScheme.primary
                        AppIcon { set: IconSet.Material; code: 0xE5F9; size: 16; color: AppTheme.baseTheme.colorScheme.onPrimary }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 20
                AppButton {
                    objectName: "galleryOutlined"
                    kind: MyButtonType.Outlined
                    cornerRadius: 8
                    topPadding: 24
                    bottomPadding: 24
                    borderColor: AppTheme.baseTheme.dividerColor
                    pressAction: function () {}
                    Layout.fillWidth: true
                    AppText { text: gallery.t("Sign in", "登录"); kind: MyTextType.LabelLarge }
                }
                AppButton {
                    objectName: "galleryElevated"
                    kind: MyButtonType.Elevated
                    cornerRadius: 8
                    topPadding: 24
                    bottomPadding: 24
                    elevation: 3
                    pressAction: function () {}
                    Layout.fillWidth: true
                    AppText {
                        text: gallery.t("Register", "注册")
                        kind: MyTextType.LabelLarge
                        textColor: AppTheme.baseTheme.colorScheme.onPrimary
                    }
                }
            }

            RowLayout {
                spacing: 12
                AppButton {
                    objectName: "galleryDisabled"
                    kind: MyButtonType.Elevated
                    cornerRadius: 24
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 0
                    bottomPadding: 0
                    elevation: 4
                    Row {
                        spacing: 4
                        AppIcon { set: IconSet.Material; code: 0xF37F; size: 16; color: AppTheme.baseTheme.colorScheme.onPrimary; anchors.verticalCenter: parent.verticalCenter }
                        AppText { text: gallery.t("Plans", "套餐"); textColor: AppTheme.baseTheme.colorScheme.onPrimary; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                AppButton {
                    kind: MyButtonType.Text
                    pressAction: function () {}
                    AppText { text: gallery.t("Text button", "文字按钮"); textColor: AppTheme.baseTheme.colorScheme.primary }
                }
                AppSpinner { size: 20 }
            }

            Row {
                objectName: "galleryIconButtons"
                spacing: 4
                AppIconButton { code: 0xF1E0; pressAction: function () {} }
                AppIconButton { code: 0xF0F3; busy: true; turn: 0.125 }
                AppIconButton { compact: true; material: "bolt"; pressAction: function () {} }
                AppIconButton {
                    compact: true
                    material: "sort"
                    color: Kit.withAlpha(AppTheme.baseTheme.colorScheme.onBackground, 160)
                    pressAction: function () {}
                }
            }

            AppShadowCard {
                objectName: "galleryCard"
                radius: 16
                Layout.fillWidth: true
                implicitHeight: 96
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    RippleIndicator {
                        objectName: "galleryRipple"
                        Item { width: 18; height: 18 }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText { text: gallery.t("Hong Kong 01", "香港 01"); kind: MyTextType.TitleMedium; weight: 700 }
                        RowLayout {
                            spacing: 6
                            AppFlag { regionCode: "HK" }
                            AppBox {
                                radius: 4
                                leftPadding: 4; rightPadding: 4; topPadding: 2; bottomPadding: 2
                                color: AppTheme.green
                                Row {
                                    spacing: 2
                                    AppIcon { set: IconSet.Material; code: 0xE5A7; size: 12; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                    AppText { text: "86ms"; size: 10; weight: 700; textColor: "white" }
                                }
                            }
                        }
                    }
                    AppIcon { set: IconSet.Material; code: 0xE85C; size: 20 }
                }
            }

            AppShadowCard {
                radius: 45
                Layout.fillWidth: true
                implicitHeight: 36
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    AppIcon { set: IconSet.FontAwesome; code: 0xF8FA; size: 16 }
                    AppText {
                        text: gallery.t("Maintenance tonight 02:00", "今晚 02:00 维护")
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }

            RowLayout {
                spacing: 6
                AppIcon { set: IconSet.Material; code: 0xE159; size: 16; color: AppTheme.green }
                AppText { text: gallery.t("active", "有效"); weight: 700; lineHeightFactor: 1.2; textColor: AppTheme.green }
                AppText { text: "2025-12-31 23:59:59"; weight: 700; textColor: AppTheme.green }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                AppText { text: gallery.t("Remaining data", "剩余流量"); weight: 700 }
                AppProgressBar { objectName: "galleryBarQuarter"; Layout.fillWidth: true; value: 0.25 }
                AppProgressBar { objectName: "galleryBarFull"; Layout.fillWidth: true; value: 1.7; barColor: AppTheme.green }
                AppProgressBar { Layout.fillWidth: true; value: NaN }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppText { text: gallery.t("details", "详情"); kind: MyTextType.BodySmall; dimmed: true }
                DashedDivider { objectName: "galleryDivider"; Layout.fillWidth: true }
            }

            RowLayout {
                spacing: 10
                AppBox {
                    objectName: "galleryBordered"
                    bordered: true
                    padding: 12
                    color: "transparent"
                    AppIcon { set: IconSet.FontAwesome; code: 0xF135; size: 14; color: AppTheme.red }
                }
                AppBox {
                    shape: AppBox.Circle
                    padding: 8
                    color: AppTheme.baseTheme.colorScheme.primary
                    AppIcon { set: IconSet.Material; code: 0xE16A; size: 16; color: "white" }
                }
                AppBox {
                    cornerRadii: ({ topLeft: 16, topRight: 16, bottomRight: 0, bottomLeft: 0 })
                    padding: 10
                    AppText { text: gallery.t("sheet", "弹出层") }
                }
                AppText { text: gallery.t("Dimmed", "淡化"); dimmed: true }
                AppText { text: gallery.t("underlined", "下划线"); decoration: AppText.Underline; textColor: AppTheme.baseTheme.colorScheme.primary }
            }
        }
    }

    // Every icon code point the pages name, with its number.
    GridLayout {
        visible: gallery.page === "icons"
        anchors.fill: parent
        anchors.margins: 12
        columns: 4
        rowSpacing: 4
        columnSpacing: 4
        Repeater {
            model: [[0, 0xE92B], [0, 0xE92E], [0, 0xE97B], [0, 0xE9C0],
                    [1, 0x23], [1, 0xE14F], [1, 0xE1D4], [1, 0xF013], [1, 0xF01E], [1, 0xF0F3], [1, 0xF135], [1, 0xF1E0], [1, 0xF8FA],
                    [2, 0xE139], [2, 0xE159], [2, 0xE16A], [2, 0xE5A7], [2, 0xE5F9], [2, 0xE85C], [2, 0xEE6F], [2, 0xEEFB],
                    [2, 0xEF57], [2, 0xF0695], [2, 0xF2F7], [2, 0xF314], [2, 0xF37F]]
            delegate: Column {
                required property var modelData
                Layout.preferredWidth: 90
                spacing: 0
                AppIcon { set: parent.modelData[0]; code: parent.modelData[1]; size: 32; anchors.horizontalCenter: parent.horizontalCenter }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: ["F", "FA", "M"][parent.modelData[0]] + " " + parent.modelData[1].toString(16).toUpperCase()
                    size: 9
                }
                AppText {
                    width: 90
                    horizontalAlignment: Text.AlignHCenter
                    text: IconGlyphs.glyph(parent.modelData[0], parent.modelData[1]).name
                    size: 8
                    dimmed: true
                }
            }
        }
    }

    PageLoadingSkeleton {
        objectName: "gallerySkeleton"
        visible: gallery.page === "skeleton"
        anchors.fill: parent
    }

    // Rounded boxes whose content fills them edge to edge: only the rounded shape may show it.
    Column {
        visible: gallery.page === "clip"
        x: 40
        y: 40
        spacing: 40

        AppBox {
            objectName: "galleryClipBox"
            width: 240
            height: 120
            radius: 24
            padding: 0
            clipContent: true
            Rectangle { width: 240; height: 120; color: "#FF00FF" }
        }
        AppShadowCard {
            objectName: "galleryClipCard"
            width: 240
            height: 120
            radius: 16
            clipContent: true
            Rectangle { width: 240; height: 120; color: "#00FFFF" }
        }
        // The same card unclipped and empty: what its corners must show.
        AppShadowCard {
            objectName: "galleryPlainCard"
            width: 240
            height: 120
            radius: 16
        }
    }

    // The alert open over the page, in each kind.
    Loader {
        anchors.fill: parent
        active: gallery.page === "alert" || gallery.page === "plainAlert"
        sourceComponent: Component {
            AppAlert {
                objectName: "galleryAlert"
                kind: gallery.page === "plainAlert" ? AppAlert.Plain : AppAlert.IosLike
                title: gallery.t("Clock out of sync", "时间不同步")
                text: gallery.t("Set this computer's clock right, then try again.", "请校准本机时间后重试。")
                actions: [{ text: gallery.t("Later", "稍后"), objectName: "galleryAlertLater", action: () => {} },
                          { text: gallery.t("OK", "确定"), objectName: "galleryAlertOk", action: () => {} }]
                Component.onCompleted: open()
            }
        }
    }

    // The link failure alert; the test opens it through OpenUrl.
    Loader {
        anchors.fill: parent
        active: gallery.page === "openUrlAlert"
        sourceComponent: Component { OpenUrlFailedDialog {} }
    }
}
