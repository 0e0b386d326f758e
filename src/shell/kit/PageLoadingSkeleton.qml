import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The placeholder a page shows while it loads: grey blocks under a light band that sweeps from
// left to right every 1.5 s. Fill the page's body with it:
//
//   PageLoadingSkeleton { anchors.fill: parent }
//
// The first block is half the window wide and square; then blocks of 90 and 80, then one that
// takes the rest, 80 above the bottom; gaps of 16 inside padding 24. Colours by the theme type:
// light base 0xF5F5F5 and highlight 0xE0E0E0, dark 0x1A1A1A and 0x454545.
Item {
    id: skeleton
    objectName: "pageLoadingSkeleton"

    property real screenWidth: Window.width > 0 ? Window.width : width
    readonly property color baseColor: AppTheme.dark ? "#FF1A1A1A" : "#FFF5F5F5"
    readonly property color highlightColor: AppTheme.dark ? "#FF454545" : "#FFE0E0E0"
    readonly property var blocks: Kit.skeletonBlocks(screenWidth, width, height)
    // Where the sweeping band's gradient starts, in the skeleton's coordinates: from -W to +W.
    property real sweep: -bandWidth
    readonly property real bandWidth: Math.max(1, width - 48)

    implicitWidth: 400
    implicitHeight: 700

    SkeletonBlock {
        objectName: "skeletonBlock0"
        x: skeleton.blocks[0].x
        y: skeleton.blocks[0].y
        width: skeleton.blocks[0].width
        height: skeleton.blocks[0].height
        radius: 0
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
        bandX: skeleton.sweep + 24 - x
        bandWidth: skeleton.bandWidth
    }
    SkeletonBlock {
        objectName: "skeletonBlock1"
        x: skeleton.blocks[1].x
        y: skeleton.blocks[1].y
        width: skeleton.blocks[1].width
        height: skeleton.blocks[1].height
        radius: 4
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
        bandX: skeleton.sweep + 24 - x
        bandWidth: skeleton.bandWidth
    }
    SkeletonBlock {
        objectName: "skeletonBlock2"
        x: skeleton.blocks[2].x
        y: skeleton.blocks[2].y
        width: skeleton.blocks[2].width
        height: skeleton.blocks[2].height
        radius: 4
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
        bandX: skeleton.sweep + 24 - x
        bandWidth: skeleton.bandWidth
    }
    SkeletonBlock {
        objectName: "skeletonBlock3"
        x: skeleton.blocks[3].x
        y: skeleton.blocks[3].y
        width: skeleton.blocks[3].width
        height: skeleton.blocks[3].height
        radius: 4
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
        bandX: skeleton.sweep + 24 - x
        bandWidth: skeleton.bandWidth
    }

    NumberAnimation on sweep {
        from: -skeleton.bandWidth
        to: skeleton.bandWidth
        duration: 1500
        loops: Animation.Infinite
        running: skeleton.visible
    }
}
