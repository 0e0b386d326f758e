import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The frame of the registration and password-reset pages: a centred column that scrolls, at least
// as high as the window, under a large heading and its line. The page's own items follow them.
Rectangle {
    id: frame

    property string heading: ""
    property string subheading: ""
    default property alias content: column.data
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    color: AppTheme.theme.scaffoldBackgroundColor

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            AppText {
                objectName: frame.objectName + "Heading"
                Layout.fillWidth: true
                text: frame.heading
                kind: MyTextType.DisplaySmall
                weight: 700
            }
            VSpace { size: 8 }
            AppText {
                Layout.fillWidth: true
                text: frame.subheading
                kind: MyTextType.TitleMedium
                dimmed: true
            }
            VSpace { size: 32 }
        }
    }
}
