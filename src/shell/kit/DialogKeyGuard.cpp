#include "shell/kit/DialogKeyGuard.h"

#include <QJSValue>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QQuickWindow>
#include <cstring>
#include <functional>

namespace kivo {

namespace {

bool isPopup(const QObject* o) {
    return o->inherits("QQuickPopup");
}

// The item that holds a popup's content: the parent of its content item.
QQuickItem* popupItemOf(QObject* popup) {
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content ? content->parentItem() : nullptr;
}

bool within(const QQuickItem* ancestor, const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item == ancestor) return true;
    return false;
}

// Its controls that take focus by Tab, in the order they are drawn.
void tabStops(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item->isVisible() || !item->isEnabled()) return;
    if (item->activeFocusOnTab()) out.append(item);
    for (QQuickItem* child : item->childItems())
        tabStops(child, out);
}

// Stacking order in the overlay: z first, then the order of the items.
bool above(QQuickItem* a, QQuickItem* b) {
    if (a->z() != b->z()) return a->z() > b->z();
    QQuickItem* parent = a->parentItem();
    if (!parent || parent != b->parentItem()) return false;
    const auto items = parent->childItems();
    return items.indexOf(a) > items.indexOf(b);
}

// Whether the popup's close policy lets Escape close it. The flag's value is taken from the
// popup's own type, not written out here: the toolkit numbers its flags as it sees fit.
bool closesOnEscape(QObject* popup) {
    const QMetaObject* meta = popup->metaObject();
    const QMetaProperty policy = meta->property(meta->indexOfProperty("closePolicy"));
    if (!policy.isValid() || !policy.isFlagType()) return false;
    bool known = false;
    const int escape = policy.enumerator().keyToValue("CloseOnEscape", &known);
    // A flags type that QVariant does not turn into an int itself.
    const QVariant v = policy.read(popup);
    int flags = 0;
    if (v.metaType().sizeOf() == int(sizeof(int))) std::memcpy(&flags, v.constData(), sizeof(int));
    return known && escape != 0 && (flags & escape) == escape;
}

} // namespace

DialogKeyGuard::DialogKeyGuard(QQuickItem* parent)
    : QQuickItem(parent) {}

void DialogKeyGuard::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = data.window;
    if (watched_) watched_->installEventFilter(this);
}

QObject* DialogKeyGuard::topModalPopup(QQuickWindow* window) {
    if (!window) return nullptr;
    QObject* top = nullptr;
    QQuickItem* topItem = nullptr;
    // Popups live in the QML object tree under the window's items (pages, loaders) or the window.
    std::function<void(QObject*)> visit = [&](QObject* o) {
        for (QObject* child : o->children()) {
            if (isPopup(child) && child->property("opened").toBool() && child->property("modal").toBool()) {
                QQuickItem* item = popupItemOf(child);
                if (item && item->isVisible() && (!topItem || above(item, topItem))) {
                    top = child;
                    topItem = item;
                }
            }
            visit(child);
        }
    };
    visit(window);
    return top;
}

bool DialogKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watched_) return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    QObject* popup = topModalPopup(watched_);
    if (!popup) return false;
    QQuickItem* holder = popupItemOf(popup);
    if (!holder) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape comes to us as a key press, not to a shortcut of the page or of the popup.
        if (key->key() != Qt::Key_Escape) return false;
        event->accept();
        return true;
    }

    if (key->key() == Qt::Key_Escape) {
        QJSValue cancel = popup->property("cancelAction").value<QJSValue>();
        if (cancel.isCallable())
            cancel.call();
        else if (closesOnEscape(popup))
            QMetaObject::invokeMethod(popup, "close");
        return true;
    }

    QQuickItem* focused = watched_->activeFocusItem();
    const bool inside = within(holder, focused);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        QList<QQuickItem*> stops;
        tabStops(holder, stops);
        if (stops.isEmpty()) {
            holder->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
        qsizetype at = -1;
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (within(stops[i], focused)) at = i;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        const qsizetype n = stops.size();
        const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
        stops[next]->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (!inside) {
        // A key meant for the page behind: the dialog takes the keyboard and the key goes no further.
        holder->forceActiveFocus(Qt::PopupFocusReason);
        return true;
    }
    return false;
}

} // namespace kivo
