pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The app's alert dialog, modal, in two kinds:
//   AppAlert.IosLike  (default) a bold centred title, the content under it and a row of text
//                     actions under a hairline, split by hairlines. Closed only by its actions;
//                     enters in 100 ms, decelerating.
//   AppAlert.Plain    a title, the text under it and the actions as text buttons at the end.
//                     Closed also by Escape and by a tap outside; enters in 150 ms, fades out.
//
//   title          the heading
//   text           the text under it
//   body           or: a Component in the text's place
//   actions        [{ text: "...", objectName: "...", action: () => ... }], start to end
//   cancelAction   a function Escape runs (DialogKeyGuard); unset, Escape does what the kind allows
//   actionColor    the actions' text colour (the scheme's primary)
//   actionLineHeight  the actions' line height as a multiple of their size (unset: NaN)
//   lineColor      the iOS-like kind's hairlines
//   statusLine     the iOS-like kind: a bold line under the text that says how an action went;
//                  statusText and statusColor fill it (empty: the line stays, blank)
//   partName       the start of its parts' object names (…Title, …Text, …Status); the alert's own
//                  objectName unless set
//
//   AppAlert { title: ...; text: ...; actions: [{ text: ..., objectName: "ok", action: () => close() }] }
//
// The content is built the first time the alert shows.
Popup {
    id: alert

    enum Kind { IosLike, Plain }

    property int kind: AppAlert.IosLike
    property string title: ""
    property string text: ""
    property Component body: null
    property var actions: []
    property var cancelAction: null
    property color actionColor: AppTheme.baseTheme.colorScheme.primary
    property real actionLineHeight: NaN
    property color lineColor: AppTheme.dark ? "#48484A" : "#DDDDDD"
    property bool statusLine: false
    property string statusText: ""
    property color statusColor: AppTheme.green
    property string partName: objectName

    readonly property bool plain: kind === AppAlert.Plain

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(plain ? 320 : 300, (parent ? parent.width : 320) - 48)
    modal: true
    dim: true
    focus: plain
    padding: plain ? 24 : 0
    bottomPadding: plain ? 12 : 0
    closePolicy: plain ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: alert.plain ? 150 : 100; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: alert.plain ? 0.92 : 1.1; to: 1; duration: alert.plain ? 150 : 100; easing.type: Easing.OutCubic }
    }
    exit: plain ? fadeOut : null
    property Transition fadeOut: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
    Overlay.modal: Rectangle { color: alert.plain ? "#8A000000" : "#66000000" }
    background: Rectangle {
        radius: alert.plain ? 20 : 14
        color: alert.plain ? AppTheme.baseTheme.cardColor : AppTheme.dark ? "#2C2C2E" : "#F7F7F7"
    }

    contentItem: LazyContent {
        shown: alert.visible
        sourceComponent: alert.plain ? alert.plainContent : alert.iosLikeContent
    }

    // The two kinds' content, outside the content item: an id under a deferred property makes it
    // immediate.
    readonly property Component iosLikeContent: Component {
        Column {
            Column {
                width: parent.width
                padding: 20
                bottomPadding: 18

                AppText {
                    objectName: alert.partName + "Title"
                    width: parent.width - 40
                    text: alert.title
                    kind: MyTextType.TitleMedium
                    weight: 700
                    lineHeightFactor: 1.2
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { width: 1; height: 16 }
                AppText {
                    objectName: alert.partName + "Text"
                    visible: !alert.body
                    width: parent.width - 40
                    text: alert.text
                    weight: 400
                    lineHeightFactor: 1.2
                }
                Loader {
                    active: !!alert.body
                    width: parent.width - 40
                    sourceComponent: alert.body
                }
                Item { visible: alert.statusLine; width: 1; height: 4 }
                AppText {
                    objectName: alert.partName + "Status"
                    visible: alert.statusLine
                    width: parent.width - 40
                    text: alert.statusText
                    weight: 700
                    lineHeightFactor: 1.2
                    textColor: alert.statusColor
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
                                lineHeightFactor: alert.actionLineHeight
                                textColor: alert.actionColor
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

    // The text wraps to the dialog's width, not to the row of actions, and the row sits at the end.
    readonly property Component plainContent: Component {
        Column {
            objectName: alert.partName + "Content"
            spacing: 0

            AppText {
                objectName: alert.partName + "Title"
                width: parent.width
                text: alert.title
                kind: MyTextType.TitleMedium
                weight: 700
            }
            Item { width: 1; height: 16 }
            AppText {
                objectName: alert.partName + "Text"
                visible: !alert.body
                width: parent.width
                text: alert.text
                weight: 400
                lineHeightFactor: 1.2
            }
            Loader {
                active: !!alert.body
                width: parent.width
                sourceComponent: alert.body
            }
            Item { width: 1; height: 12 }
            Row {
                objectName: alert.partName + "Actions"
                anchors.right: parent.right
                spacing: 4
                Repeater {
                    model: alert.actions
                    delegate: AppButton {
                        id: actionButton
                        required property var modelData
                        objectName: modelData.objectName
                        kind: MyButtonType.Text
                        primaryColor: alert.actionColor
                        pressAction: () => actionButton.modelData.action()
                        AppText {
                            text: actionButton.modelData.text
                            kind: MyTextType.TitleMedium
                            weight: 600
                            letterSpacingValue: 0.3
                            lineHeightFactor: alert.actionLineHeight
                            wrapMode: Text.NoWrap
                            textColor: alert.actionColor
                        }
                    }
                }
            }
        }
    }
}
