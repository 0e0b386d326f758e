import QtQuick
import KivoVPN.Shell.Theme

// A glyph of the installed Material font by its character (the font's ligatures do not draw here).
//
//   NodesGlyph { glyph: 0xE52F; size: 18; color: "white" }
Text {
    property int glyph: 0
    property real size: 24

    text: String.fromCodePoint(glyph)
    font.family: "Material Icons"
    font.pixelSize: size
    color: AppTheme.baseTheme.colorScheme.onBackground
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
