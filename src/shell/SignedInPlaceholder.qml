import QtQuick
import KivoVPN

// Stands for the tab frame, route "/fullapp", until it lands: the signed-in user's address and a
// refresh of the user record.
Rectangle {
    id: frame
    objectName: "signedInPlaceholder"
    color: AppTheme.theme.scaffoldBackgroundColor

    Component.onCompleted: ShellPages.startSignedInFrame()

    Column {
        anchors.centerIn: parent
        spacing: 12

        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "/fullapp"
            kind: MyTextType.TitleMedium
            weight: 700
        }
        AppText {
            objectName: "signedInEmail"
            anchors.horizontalCenter: parent.horizontalCenter
            text: UserController.userInfo ? UserController.userInfo.email : ""
            dimmed: true
        }
        AppButton {
            objectName: "signedInRefresh"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: MyButtonType.Outlined
            borderColor: AppTheme.theme.dividerColor
            pressAction: () => ShellPages.refreshUserInfo()
            AppIcon { set: IconSet.Material; code: 0xF2F7; size: 20 }
        }
    }
}
