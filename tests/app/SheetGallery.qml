import QtQuick
import KivoVPN

// A floating message over an open store sheet, on a window-sized page in the current theme; the
// pixel test grabs it under a real display.
Rectangle {
    id: gallery
    objectName: "sheetGallery"

    property bool chinese: false
    property string page: "message" // "message"

    width: 400
    height: 800
    color: AppTheme.theme.scaffoldBackgroundColor

    // A message while a sheet covers the bottom of the window, where messages float.
    Loader {
        anchors.fill: parent
        active: gallery.page === "message"
        sourceComponent: Component {
            Item {
                MessageHost {}
                StoreSheet {
                    objectName: "gallerySheet"
                    Component.onCompleted: open()
                    AppText { text: "A sheet over the page" }
                    Item { width: 1; height: 500 }
                }
                // Once the host is attached and the sheet is open.
                Timer { interval: 50; running: true; onTriggered: Messages.show("copy_success", Messages.successColor) }
            }
        }
    }
}
