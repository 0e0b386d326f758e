import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// A card in the theme's card colour with one soft shadow under it, around one child.
//
//   (child)       the content, laid out from the card's top left (no padding)
//   radius        corner radius (the pages use 16 and 45)
//   shadow        a MyShadow; none uses the card preset (alpha 25, blur 6, spread 0.375, offset 0,3)
//   tapAction     a function run on a tap (mouse, Enter, Space), without ink
//   clipContent   clips the child to the rounded card (anti-aliased)
//   clipMaskColor what lies behind the card (the page's background), as in AppBox
//
//   AppShadowCard { radius: 16; AppText { text: "..." } }
Item {
    id: card

    default property alias content: holder.data

    property real radius: 0
    property MyShadow shadow: null
    property var tapAction: null
    property bool clipContent: false
    property color clipMaskColor: AppTheme.theme.scaffoldBackgroundColor

    readonly property MyShadow effectiveShadow: shadow !== null ? shadow : preset
    readonly property color shadowColor: Kit.withAlpha(AppTheme.baseTheme.shadowColor, effectiveShadow.alpha)
    readonly property bool tappable: typeof tapAction === "function"

    function runTap() {
        const action = tapAction
        if (typeof action === "function")
            action()
    }

    MyShadow {
        id: preset
        Component.onCompleted: Kit.initCardShadow(preset)
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    activeFocusOnTab: tappable

    // The shadow: the card's shape grown by the spread, blurred and shifted by the offset.
    BoxShadow {
        id: cardShadow
        objectName: "cardShadow"
        readonly property real spread: card.effectiveShadow.spreadRadius
        x: card.effectiveShadow.offset.x - spread - extent
        y: card.effectiveShadow.offset.y - spread - extent
        width: card.width + 2 * (spread + extent)
        height: card.height + 2 * (spread + extent)
        blurRadius: card.effectiveShadow.blurRadius
        cornerRadius: card.radius + spread
        color: card.shadowColor
        visible: card.effectiveShadow.alpha > 0 && card.width > 0
    }

    Rectangle {
        id: face
        objectName: "cardFace"
        anchors.fill: parent
        radius: card.radius
        color: AppTheme.baseTheme.cardColor
        antialiasing: true
    }

    Item {
        id: holder
        anchors.fill: parent
        clip: card.clipContent
    }

    CornerMask {
        objectName: "cardClipMask"
        anchors.fill: parent
        visible: card.clipContent
        color: card.clipMaskColor
        shadow: cardShadow
        topLeft: card.radius
        topRight: card.radius
        bottomRight: card.radius
        bottomLeft: card.radius
    }

    MouseArea {
        anchors.fill: parent
        enabled: card.tappable
        visible: card.tappable
        cursorShape: Qt.PointingHandCursor
        onClicked: card.runTap()
    }

    Keys.onReturnPressed: runTap()
    Keys.onEnterPressed: runTap()
    Keys.onSpacePressed: runTap()
}
