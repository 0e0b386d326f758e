import QtQuick
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit

// The eye at the end of a password field: its icon tells whether the text is shown; a tap asks to
// flip it (`toggled`).
AppBox {
    id: eye

    property bool shown: false
    signal toggled()

    padding: 8
    color: "transparent"
    tapAction: () => eye.toggled()

    AppIcon {
        material: eye.shown ? "visibility" : "visibility_off"
        size: 20
        color: AppTheme.baseTheme.colorScheme.onSurfaceVariant
    }
}
