import QtQuick
import KivoVPN.Shell.Theme

// A round radio of the plan periods and the payment methods: checked when its value is the group's
// value; a tap, Enter or Space chooses it (it cannot be unset).
//
//   PlanRadio { value: 3; groupValue: controller.selectedPeriodIndex; onChosen: ... }
Item {
    id: radio

    property int value: -1
    property int groupValue: -1
    readonly property bool checked: value === groupValue && value >= 0
    signal chosen()

    readonly property color tint: AppTheme.baseTheme.radioFill

    implicitWidth: 36
    implicitHeight: 36
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.checked: checked

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            radio.chosen()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: radio.checked ? radio.tint : AppTheme.baseTheme.colorScheme.onSurfaceVariant

        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: radio.tint
            visible: radio.checked
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: radio.tint
        opacity: radio.activeFocus ? 0.12 : 0
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: radio.chosen()
    }
}
