import QtQuick

Window {
    objectName: "mainWindow"
    visible: false
    color: "transparent"
}
