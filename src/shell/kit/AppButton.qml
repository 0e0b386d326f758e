import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The app's button in three kinds.
//
//   kind          MyButtonType.Elevated (default), MyButtonType.Outlined or MyButtonType.Text
//   pressAction   a function run on a tap, Enter or Space; without one the button is disabled
//   (children)    the label: usually an AppText, or a Row of AppIcon and AppText
//   padding       inner padding on all sides (12); leftPadding ... bottomPadding override a side
//   cornerRadius  rounded-rectangle radius of outlined and elevated buttons (4)
//   elevation     resting elevation of the elevated kind (0); pressed 2×, hovered 1.5×, disabled 0
//   primaryColor  fill of the elevated kind, overlay base of the others (the scheme's primary)
//   borderColor   1 px outline of the outlined kind (fully transparent by default)
//   overlayColor  hover and press highlight (by kind: on-primary at alpha 36 on elevated,
//                 primary at alpha 40 on the others)
//   expand        fills the width of its parent (or its Layout slot)
//   foreground    read-only: the kind's default text and icon colour, for labels that want it
//
//   AppButton { kind: MyButtonType.Elevated; cornerRadius: 24; leftPadding: 24; rightPadding: 24
//               pressAction: () => controller.buy()
//               AppText { text: I18n.tr("buy_now", I18n.revision); textColor: AppTheme.baseTheme.colorScheme.onPrimary } }
T.AbstractButton {
    id: button

    default property alias content: holder.data

    property int kind: MyButtonType.Elevated
    property var pressAction: null
    property real cornerRadius: Kit.radius
    property real elevation: 0
    property color primaryColor: AppTheme.baseTheme.colorScheme.primary
    property color borderColor: "#00000000"
    property var overlayColor: undefined
    property bool expand: false

    readonly property color foreground: kind === MyButtonType.Outlined ? Kit.withAlpha(borderColor, 40)
        : kind === MyButtonType.Elevated ? AppTheme.baseTheme.colorScheme.onPrimary : primaryColor
    readonly property color effectiveOverlay: overlayColor !== undefined ? overlayColor
        : kind === MyButtonType.Elevated ? Kit.withAlpha(AppTheme.baseTheme.colorScheme.onPrimary, 36)
                                         : Kit.withAlpha(primaryColor, 40)
    readonly property real currentElevation: kind !== MyButtonType.Elevated || !enabled ? 0
        : pressed ? elevation * 2 : hovered ? elevation * 1.5 : elevation
    readonly property color fillColor: kind === MyButtonType.Elevated
        ? (enabled ? primaryColor : Kit.withAlpha(primaryColor, 100)) : "transparent"

    // The visible shape is at least 56 × 28 (compact density); the tap target at least 40 × 40.
    readonly property real visualHeight: Math.max(28, holder.implicitHeight + topPadding + bottomPadding)
    readonly property real visualWidth: Math.max(56, holder.implicitWidth + leftPadding + rightPadding)

    enabled: typeof pressAction === "function"
    padding: 12
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.max(40, visualWidth)
    implicitHeight: Math.max(40, visualHeight)
    width: expand && parent ? parent.width : implicitWidth
    Layout.fillWidth: expand

    function runPress() {
        const action = pressAction
        if (typeof action === "function")
            action()
    }
    onClicked: runPress()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    // The elevation's shadow, in the primary colour, under the shape.
    BoxShadow {
        id: elevationShadow
        objectName: "appButtonShadow"
        visible: button.currentElevation > 0
        blurRadius: button.currentElevation * 1.5
        cornerRadius: shape.radius
        color: Kit.withAlpha(button.primaryColor, 90)
        x: shape.x - extent
        y: shape.y + button.currentElevation * 0.5 - extent
        width: shape.width + 2 * extent
        height: shape.height + 2 * extent
    }

    Rectangle {
        id: shape
        objectName: "appButtonShape"
        width: button.width
        height: button.visualHeight
        anchors.verticalCenter: parent.verticalCenter
        radius: button.kind === MyButtonType.Text ? 4 : button.cornerRadius
        color: button.fillColor
        border.width: button.kind === MyButtonType.Outlined ? 1 : 0
        border.color: button.borderColor
        antialiasing: true

        Rectangle {
            objectName: "appButtonOverlay"
            anchors.fill: parent
            radius: parent.radius
            color: button.effectiveOverlay
            visible: button.enabled && (button.hovered || button.pressed || button.visualFocus)
        }
    }

    Item {
        id: holder
        objectName: "appButtonContent"
        x: button.leftPadding + (button.width - button.leftPadding - button.rightPadding - width) / 2
        y: (button.height - height) / 2
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        width: implicitWidth
        height: implicitHeight
    }
}
