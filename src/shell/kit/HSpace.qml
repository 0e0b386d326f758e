import QtQuick

// An empty box of a width (horizontalSpace). HSpace { size: 8 }
Item {
    property real size: 0
    implicitWidth: size
    implicitHeight: 0
}
