import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// One row of the purchase page's order details: the title, a label with its value on the right
// (and a small note under the label), or a dashed divider over the right half.
//
//   row   {kind: "title" | "row" | "divider", label, value, note}
Item {
    id: line

    property var row: ({})
    readonly property string kind: row.kind !== undefined ? row.kind : "row"
    readonly property var scheme: AppTheme.baseTheme.colorScheme

    implicitHeight: kind === "title" ? title.implicitHeight : kind === "divider" ? 2 : values.implicitHeight

    AppText {
        id: title
        width: line.width
        visible: line.kind === "title"
        text: line.row.label !== undefined ? line.row.label : ""
        kind: MyTextType.TitleMedium
        weight: 700
    }

    DashedDivider {
        visible: line.kind === "divider"
        x: line.width / 2
        width: line.width / 2
        color: line.scheme.onBackground
    }

    RowLayout {
        id: values
        width: line.width
        visible: line.kind === "row"
        spacing: 12
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 0
            AppText {
                objectName: "orderRowLabel"
                text: line.row.label !== undefined ? line.row.label : ""
                dimmed: true
                wrapMode: Text.NoWrap
            }
            AppText {
                objectName: "orderRowNote"
                visible: text.length > 0
                Layout.maximumWidth: line.width / 2
                text: line.row.note !== undefined ? line.row.note : ""
                kind: MyTextType.BodySmall
                dimmed: true
            }
        }
        AppText {
            objectName: "orderRowValue"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: line.row.value !== undefined ? line.row.value : ""
            weight: 600
            horizontalAlignment: Text.AlignRight
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }
}
