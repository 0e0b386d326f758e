#include "data/ControllerRegistry.h"

namespace kivo {

ControllerRegistry::~ControllerRegistry() { clear(); }

void ControllerRegistry::insert(const QByteArray& name, QObject* object) {
    if (auto old = objects_.value(name); old && old != object) removeByName(QString::fromLatin1(name));
    objects_.insert(name, object);
    order_.removeAll(name);
    order_.append(name);
    if (object && !object->parent()) object->setParent(this);
    if (auto* c = qobject_cast<Controller*>(object)) c->onStart();
}

QObject* ControllerRegistry::findByName(const QString& className) {
    const QByteArray name = className.toLatin1();
    if (auto it = objects_.find(name); it != objects_.end()) {
        if (*it) return *it;
        objects_.erase(it);
    }
    auto f = factories_.find(name);
    if (f == factories_.end()) return nullptr;
    QObject* object = (*f)();
    insert(name, object);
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
    if (object) object->deleteLater();
    return true;
}

void ControllerRegistry::clear() {
    const auto names = order_;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        auto object = objects_.take(*it);
        if (auto* c = qobject_cast<Controller*>(object.data())) c->onClose();
        delete object.data();
    }
    objects_.clear();
    order_.clear();
    factories_.clear();
}

ControllerRegistry& registry() {
    static ControllerRegistry* r = new ControllerRegistry;
    return *r;
}

} // namespace kivo
