/*
 * Keeps the route record for the root's page stack and drives the attached navigator by method
 * name. Each operation first checks ready() and then changes entries_. It then calls the navigator
 * and drops the registry controllers bound to entries that left. Last, emitEvent sends
 * currentChanged and routeEvent. Ids come from nextId_, which only grows, since attach does not
 * reset it. An observer therefore tells a new top route from the same one by comparing currentId
 * with previousId.
 */
#include "shell/Router.h"

#include "base/Logging.h"
#include "data/ControllerRegistry.h"

#include <QQmlEngine>

namespace kivo {

// Emits only currentChanged, not routeEvent: observers see no event for the forgotten routes.
void Router::attach(QObject* navigator, const QStringList& routeNames) {
    for (const Entry& e : std::as_const(entries_))
        dropEntry(e);
    entries_.clear();
    overlays_.clear();
    navigator_ = navigator;
    names_ = routeNames;
    emit currentChanged();
}

void Router::detach(QObject* navigator) {
    // Only the navigator attached now may detach, so a late detach from an earlier root leaves a
    // newer root's record alone.
    if (navigator_ != navigator) return;
    for (const Entry& e : std::as_const(entries_))
        dropEntry(e);
    entries_.clear();
    overlays_.clear();
    navigator_ = nullptr;
    names_.clear();
    emit currentChanged();
}

bool Router::ready(const QString& name, const char* what) const {
    if (!navigator_) {
        logWarning(lcShell()) << "路由尚未就绪:" << what << name;
        return false;
    }
    // A null name (back, popUntil) skips the name check; a name the root did not list is refused
    // and nothing changes.
    if (!name.isNull() && !names_.contains(name)) {
        logWarning(lcShell()) << "未知路由:" << name;
        return false;
    }
    return true;
}

void Router::call(const char* function, const QVariant& a, const QVariant& b) {
    if (!navigator_) return;
    const bool twoArgs = b.isValid();
    const bool ok =
        twoArgs ? QMetaObject::invokeMethod(navigator_, function, Q_ARG(QVariant, a), Q_ARG(QVariant, b))
                : QMetaObject::invokeMethod(navigator_, function, Q_ARG(QVariant, a));
    // A failed call is only logged; the record has already changed by then.
    if (!ok) logWarning(lcShell()) << "导航失败:" << function;
}

void Router::dropEntry(const Entry& entry) {
    for (const QString& controller : entry.controllers)
        registry().removeByName(controller);
}

void Router::emitEvent(Event event, int previousId) {
    emit currentChanged();
    emit routeEvent(event, current(), currentId(), previousId);
}

QStringList Router::stack() const {
    QStringList out;
    for (const Entry& e : entries_)
        out << e.name;
    return out;
}

bool Router::push(const QString& name, const QVariantMap& arguments) {
    if (!ready(name, "push")) return false;
    // Pushing the route already on top is refused without using up an id.
    if (!entries_.isEmpty() && entries_.last().name == name) return false; // already on top
    const int previous = currentId();
    entries_.append({nextId_++, name, arguments, {}});
    call("pushPage", name, arguments);
    emitEvent(Push, previous);
    return true;
}

bool Router::replace(const QString& name, const QVariantMap& arguments) {
    if (!ready(name, "replace")) return false;
    if (entries_.isEmpty()) return push(name, arguments);
    const int previous = currentId();
    const Entry old = entries_.takeLast();
    entries_.append({nextId_++, name, arguments, {}});
    call("replacePage", name, arguments);
    // The old route's controllers are removed only after the navigator has moved to its
    // replacement.
    dropEntry(old);
    emitEvent(Replace, previous);
    return true;
}

// Example: with entries [1 "/", 2 "/login"], replaceAll("/fullapp") leaves [3 "/fullapp"]. It
// emits Push with currentId 3 and previousId 2, then two Remove events with both ids 3, so an
// observer comparing ids sees only the first as a new top.
bool Router::replaceAll(const QString& name, const QVariantMap& arguments) {
    if (!ready(name, "replaceAll")) return false;
    const int previous = currentId();
    const QList<Entry> old = entries_;
    entries_ = {{nextId_++, name, arguments, {}}};
    call("replaceAllPages", name, arguments);
    emitEvent(Push, previous);
    // The routes below go one by one, the newest first, as the record shows them gone.
    for (qsizetype i = old.size() - 1; i >= 0; --i) {
        dropEntry(old[i]);
        emitEvent(Remove, currentId());
    }
    return true;
}

bool Router::back() {
    // The bottom route is never popped: with fewer than two entries this returns false and changes
    // nothing.
    if (!ready(QString(), "back") || entries_.size() < 2) return false;
    const int previous = currentId();
    const Entry old = entries_.takeLast();
    call("popPages", 1);
    dropEntry(old);
    emitEvent(Pop, previous);
    return true;
}

bool Router::popUntil(const QString& name) {
    if (!ready(QString(), "popUntil")) return false;
    bool popped = false;
    // If the name is never found, this pops down to the single bottom route; each pop emits its
    // own Pop event. The result is true when at least one pop happened.
    while (entries_.size() > 1 && entries_.last().name != name)
        popped = back() || popped;
    return popped;
}

void Router::bindController(const QString& className) {
    if (entries_.isEmpty()) {
        logWarning(lcShell()) << "没有路由可绑定控制器:" << className;
        return;
    }
    QStringList& list = entries_.last().controllers;
    // Binds to the route on top now; a class name already bound to it is not added twice.
    if (!list.contains(className)) list << className;
}

void Router::showOverlay(QObject* overlay) {
    if (!overlay) return;
    // Removing an earlier copy and any dead pointers first keeps one entry per overlay, with the
    // one just shown at the end.
    overlays_.removeAll(overlay);
    overlays_.removeAll(nullptr);
    overlays_.append(overlay);
    QMetaObject::invokeMethod(overlay, "open");
}

int Router::overlayCount() const {
    int n = 0;
    for (const auto& o : overlays_) {
        // Deleted overlays and ones no longer visible are not counted.
        if (o && o->property("visible").toBool()) ++n;
    }
    return n;
}

bool Router::popGlobalRoute() {
    while (!overlays_.isEmpty()) {
        // Overlays that are closed or deleted are discarded on the way down; the visible one that
        // gets closed is removed from the list as well.
        QPointer<QObject> top = overlays_.takeLast();
        if (top && top->property("visible").toBool()) {
            QMetaObject::invokeMethod(top, "close");
            return true;
        }
    }
    return back();
}

} // namespace kivo
