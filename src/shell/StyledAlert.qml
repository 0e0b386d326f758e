pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN

// An alert in the iOS-like style: a bold title, the content below it, and a row of text actions
// under a hairline. Closed only by its actions; it enters in 100 ms, decelerating.
//
//   title     the heading
//   body      a Component: the content, under the title with a 16 top margin
//   actions   [{ text: "...", objectName: "...", action: () => ... }], left to right
Popup {
    id: alert

    property string title: ""
    property var actions: []
    property Component body: null

    readonly property var scheme: AppTheme.baseTheme.colorScheme
    readonly property color lineColor: AppTheme.dark ? "#48484A" : "#DDDDDD"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(300, (parent ? parent.width : 300) - 48)
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 1.1; to: 1; duration: 100; easing.type: Easing.OutCubic }
    }
    Overlay.modal: Rectangle { color: "#66000000" }
    background: Rectangle {
        radius: 14
        color: AppTheme.dark ? "#2C2C2E" : "#F7F7F7"
    }

    // Built the first time the alert shows.
    contentData: LazyContent {
        width: alert.availableWidth
        shown: alert.visible
        sourceComponent: Component {
            Column {
                Column {
                    width: parent.width
                    padding: 20
                    bottomPadding: 18

                    AppText {
                        objectName: alert.objectName + "Title"
                        width: parent.width - 40
                        text: alert.title
                        kind: MyTextType.TitleMedium
                        weight: 700
                        lineHeightFactor: 1.2
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Item { width: 1; height: 16 }
                    Loader {
                        width: parent.width - 40
                        sourceComponent: alert.body
                    }
                }

                Rectangle { width: parent.width; height: 1; color: alert.lineColor }

                Row {
                    width: parent.width
                    height: 46

                    Repeater {
                        model: alert.actions
                        Row {
                            id: action
                            required property var modelData
                            required property int index
                            height: 46

                            Rectangle {
                                visible: action.index > 0
                                width: 1
                                height: parent.height
                                color: alert.lineColor
                            }
                            AbstractButton {
                                objectName: action.modelData.objectName || ""
                                width: (alert.availableWidth - (alert.actions.length - 1)) / alert.actions.length
                                height: parent.height
                                onClicked: action.modelData.action()
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                contentItem: AppText {
                                    text: action.modelData.text
                                    kind: MyTextType.TitleMedium
                                    weight: 600
                                    letterSpacingValue: 0.3
                                    lineHeightFactor: 1.2
                                    textColor: alert.scheme.primary
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
