import QtQuick

// One block of PageLoadingSkeleton: the base colour with the sweeping band clipped to it.
Rectangle {
    id: block

    property color baseColor
    property color highlightColor
    // The band's left edge and width, in the block's coordinates.
    property real bandX: 0
    property real bandWidth: 1

    clip: true
    color: baseColor

    Rectangle {
        x: block.bandX
        width: block.bandWidth
        height: block.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: block.baseColor }
            GradientStop { position: 0.35; color: block.baseColor }
            GradientStop { position: 0.5; color: block.highlightColor }
            GradientStop { position: 0.65; color: block.baseColor }
            GradientStop { position: 1.0; color: block.baseColor }
        }
    }
}
