import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// An icon glyph of the installed icon fonts.
//
//   set, code   a code point as the pages name it: IconSet.Feather / .FontAwesome / .Material and
//               the number (the table in IconGlyphs.cpp maps it to the glyph it means)
//   material    or: a Material icon by name ("local_offer", one materialCodePoint lists), with
//               materialStyle "", "outlined", "sharp"
//   size        pixels (24)
//   color       the theme's on-background colour by default
//   mirrored    flips the glyph; glyphs marked for it flip by themselves in right-to-left text
//
//   AppIcon { set: IconSet.Material; code: 0xE16A; size: 16; color: "white" }
Text {
    id: icon

    property int set: IconSet.Material
    property int code: 0
    property string material: ""
    property string materialStyle: ""
    property real size: 24
    property bool mirrored: false

    readonly property var glyph: material.length > 0 ? IconGlyphs.material(material, materialStyle)
                                                     : (code > 0 ? IconGlyphs.glyph(set, code) : ({}))

    text: glyph.text !== undefined ? glyph.text : ""
    font.family: glyph.family !== undefined ? glyph.family : ""
    font.weight: glyph.weight !== undefined ? glyph.weight : Font.Normal
    font.pixelSize: size
    color: AppTheme.baseTheme.colorScheme.onBackground
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    transform: Scale {
        origin.x: icon.width / 2
        xScale: (icon.mirrored || (icon.glyph.mirrorInRtl === true && AppTheme.textDirection === Qt.RightToLeft)) ? -1 : 1
    }
}
