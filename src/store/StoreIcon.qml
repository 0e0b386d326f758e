import QtQuick
import KivoVPN.Shell.Theme

// A Material icon of the store's pages by name, drawn by its code point from the installed icon
// fonts (the fonts' own names; the kit's table holds only the code points of the other pages).
//
//   StoreIcon { name: "refresh"; size: 22; color: ... }
Text {
    id: icon

    property string name: ""
    property bool outlined: false
    property real size: 24
    property bool mirrored: false

    readonly property var codePoints: ({
        "arrow_back": 0xE05C, "arrow_downward": 0xE05E, "autorenew": 0xE084, "cancel": 0xE116,
        "chat": 0xE132, "check_circle": 0xE13B, "event_repeat": 0xECDB, "help_outline": 0xE2FE,
        "info": 0xE32A, "local_offer": 0xE3AA, "refresh": 0xE52F
    })

    text: codePoints[name] !== undefined ? String.fromCodePoint(codePoints[name]) : ""
    font.family: outlined ? "Material Icons Outlined" : "Material Icons"
    font.pixelSize: size
    color: AppTheme.baseTheme.colorScheme.onBackground
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    transform: Scale { origin.x: icon.width / 2; xScale: icon.mirrored ? -1 : 1 }
}
