import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A line under an account form: a question and the text button that answers it.
Row {
    id: row

    property string question: ""
    property string link: ""
    property var pressAction: null
    // objectName of the text button.
    property string linkName: ""
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    Layout.alignment: Qt.AlignHCenter
    spacing: 4

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: row.question
        wrapMode: Text.NoWrap
    }
    AppButton {
        objectName: row.linkName
        anchors.verticalCenter: parent.verticalCenter
        kind: MyButtonType.Text
        pressAction: () => { if (row.pressAction) row.pressAction() }
        AppText {
            text: row.link
            kind: MyTextType.LabelLarge
            textColor: row.scheme.primary
        }
    }
}
