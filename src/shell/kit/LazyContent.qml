import QtQuick

// A dialog's content, built the first time the dialog shows and kept from then on, as wide as
// this item. The window holds every overlay from its start; their texts' layout alone cost the
// splash page's first frame about 30 ms.
//
//   LazyContent { width: ...; shown: dialog.visible; sourceComponent: Component { Column { ... } } }
//
// The content is made in the component's own context (not a Loader's), so a file under
// `pragma ComponentBehavior: Bound` may declare it.
Item {
    id: lazy

    property bool shown: false
    property Component sourceComponent: null
    property Item item: null

    implicitWidth: item ? item.implicitWidth : 0
    implicitHeight: item ? item.implicitHeight : 0

    function build() {
        if (item || !sourceComponent) return
        item = sourceComponent.createObject(lazy, { width: Qt.binding(() => lazy.width) })
    }

    onShownChanged: if (shown) build()
    Component.onCompleted: if (shown) build()
}
