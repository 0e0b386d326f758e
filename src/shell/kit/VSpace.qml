import QtQuick

// An empty box of a height (verticalSpace). VSpace { size: 16 }
Item {
    property real size: 0
    implicitWidth: 0
    implicitHeight: size
}
