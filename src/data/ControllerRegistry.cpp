/*
 * Keeps the registry's name-to-object table, its registration order and its lazy factories in
 * step. insert replaces any different object under the same name, moves the name to the end of the
 * order, adopts owned parentless objects and runs the start hook. findByName drops entries whose
 * object was deleted elsewhere and builds lazy ones on demand. Removal and clear run close hooks
 * and delete only objects the registry parents, clear going in reverse registration order.
 */
#include "data/ControllerRegistry.h"

namespace kivo {

ControllerRegistry::~ControllerRegistry() { clear(); }

QByteArray ControllerRegistry::keyOf(const QMetaObject& meta) {
    const QByteArray name(meta.className());
    const int at = name.lastIndexOf("::");
    // "kivo::AppController" gives "AppController"; a name with no "::" is used as it is.
    return at < 0 ? name : name.mid(at + 2);
}

void ControllerRegistry::insert(const QByteArray& name, QObject* object, bool owned) {
    // A different object under the same name is removed first, so it gets its close hook and, if
    // owned, its deletion.
    if (auto old = objects_.value(name); old && old != object) removeByName(QString::fromLatin1(name));
    objects_.insert(name, object);
    order_.removeAll(name);
    order_.append(name);
    // Taking the object as a child is what later lets dispose tell owned objects from shared ones.
    if (owned && object && !object->parent()) object->setParent(this);
    if (auto* c = qobject_cast<Controller*>(object)) c->onStart();
}

bool ControllerRegistry::lazyPutByName(const QByteArray& className, Factory factory) {
    if (objects_.value(className) || factories_.contains(className)) return false;
    factories_.insert(className, std::move(factory));
    return true;
}

QObject* ControllerRegistry::findByName(const QString& className) {
    const QByteArray name = className.toLatin1();
    if (auto it = objects_.find(name); it != objects_.end()) {
        // A QPointer that an outside deletion nulled is dropped here, so a lazy factory can build
        // a fresh object.
        if (*it) return *it;
        objects_.erase(it);
    }
    auto f = factories_.find(name);
    if (f == factories_.end()) return nullptr;
    QObject* object = (*f)();
    insert(name, object, true);
    return object;
}

bool ControllerRegistry::removeByName(const QString& className) {
    const QByteArray name = className.toLatin1();
    auto it = objects_.find(name);
    if (it == objects_.end()) return false;
    QPointer<QObject> object = *it;
    objects_.erase(it);
    order_.removeAll(name);
    if (auto* c = qobject_cast<Controller*>(object.data())) c->onClose();
    dispose(object, true);
    return true;
}

void ControllerRegistry::clear() {
    const auto names = order_;
    // Reverse order closes later registrations before the ones they were registered after.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        auto object = objects_.take(*it);
        if (auto* c = qobject_cast<Controller*>(object.data())) c->onClose();
        dispose(object, false);
    }
    objects_.clear();
    order_.clear();
    factories_.clear();
}

// Only what the registry owns (its children) is deleted; shared singletons stay.
void ControllerRegistry::dispose(QObject* object, bool later) {
    if (!object || object->parent() != this) return;
    if (later) object->deleteLater();
    else delete object;
}

ControllerRegistry& registry() {
    static ControllerRegistry* r = new ControllerRegistry;
    return *r;
}

} // namespace kivo
