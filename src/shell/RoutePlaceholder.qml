import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell

// Stands for a route's page until that page lands: shows the route's name.
Rectangle {
    id: placeholder
    objectName: "routePlaceholder"

    required property string routeName
    // The routes' arguments, shown as they arrive.
    property string snackText: ""
    property string userEmail: ""
    property string userPassword: ""
    property bool fromLogin: false

    color: AppTheme.theme.scaffoldBackgroundColor

    Column {
        anchors.centerIn: parent
        spacing: 8

        AppText {
            objectName: "routePlaceholderName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.routeName
            kind: MyTextType.TitleMedium
            weight: 700
        }
        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppInfo.appName
            dimmed: true
        }
    }
}
