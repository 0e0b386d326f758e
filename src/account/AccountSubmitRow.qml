import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The large bold word and the raised round button that submits an account form; the button shows
// a progress circle instead of its arrow while `busy`.
RowLayout {
    id: row

    property string label: ""
    property bool busy: false
    property var pressAction: null
    // objectName of the button; the progress circle's is this followed by "Progress".
    property string buttonName: ""
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    Layout.fillWidth: true

    AppText {
        Layout.fillWidth: true
        text: row.label
        kind: MyTextType.HeadlineMedium
        weight: 700
        wrapMode: Text.NoWrap
    }
    AppButton {
        objectName: row.buttonName
        kind: MyButtonType.Elevated
        elevation: 2
        cornerRadius: 28
        padding: 18
        pressAction: () => { if (row.pressAction) row.pressAction() }
        Item {
            width: 20
            height: 20
            AppIcon {
                anchors.centerIn: parent
                visible: !row.busy
                material: "arrow_forward"
                size: 20
                color: row.scheme.onPrimary
            }
            AppSpinner {
                objectName: row.buttonName + "Progress"
                anchors.centerIn: parent
                visible: row.busy
                size: 16
                color: row.scheme.onPrimary
            }
        }
    }
}
