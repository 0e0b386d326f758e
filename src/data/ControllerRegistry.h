#pragma once

#include "data/Controller.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kivo {

// Finds the app's controllers and services by type. Objects put here are owned by the registry.
// A lazy entry is created on its first lookup and created again after a removal ("re-creation after
// removal"), so the sign-out can delete page controllers and the next page gets a fresh one.
class ControllerRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QObject*()>;

    template <class T> T* put(T* object) {
        static_assert(std::is_base_of_v<QObject, T>);
        insert(keyOf(T::staticMetaObject), object, true);
        return object;
    }

    // Registers an object that lives elsewhere (an app-wide singleton); never deleted here.
    template <class T> T* putShared(T* object) {
        insert(keyOf(T::staticMetaObject), object, false);
        return object;
    }

    template <class T> void lazyPut(std::function<T*()> factory) {
        factories_.insert(keyOf(T::staticMetaObject), [f = std::move(factory)] {
            return static_cast<QObject*>(f());
        });
    }

    // A lazy entry under a class name, unless that name is registered already (object or factory):
    // the registration in place stays unchanged. True when the factory was added.
    bool lazyPutByName(const QByteArray& className, Factory factory);

    // Awaits the factory, then registers what it produced; the registration completes with it.
    template <class T> QCoro::Task<T*> putAsync(std::function<QCoro::Task<T*>()> factory) {
        T* object = co_await factory();
        co_return put<T>(object);
    }

    // The object of that type: a registered one, or a lazy one created now; null when neither.
    template <class T> T* find() { return qobject_cast<T*>(findByName(QString::fromLatin1(keyOf(T::staticMetaObject)))); }

    // The object of that type when one exists; a lazy entry is not created.
    template <class T> T* findExisting() const {
        const auto it = objects_.constFind(keyOf(T::staticMetaObject));
        return it == objects_.cend() ? nullptr : qobject_cast<T*>(it->data());
    }

    template <class T> bool isRegistered() const {
        const QByteArray name = keyOf(T::staticMetaObject);
        return objects_.contains(name) || factories_.contains(name);
    }

    // Runs the close hook and deletes the object; a lazy factory stays for re-creation.
    template <class T> bool remove() { return removeByName(QString::fromLatin1(keyOf(T::staticMetaObject))); }

    // Objects are keyed by their class name without its namespace ("AppController").
    static QByteArray keyOf(const QMetaObject& meta);

    // For QML: the object registered under a class name (lazy ones are created).
    Q_INVOKABLE QObject* findByName(const QString& className);
    bool removeByName(const QString& className);

    // Removes everything (end of the process, tests).
    void clear();

    ~ControllerRegistry() override;

private:
    void insert(const QByteArray& name, QObject* object, bool owned);
    void dispose(QObject* object, bool later);

    QHash<QByteArray, QPointer<QObject>> objects_;
    QHash<QByteArray, Factory> factories_;
    QList<QByteArray> order_; // registration order, so clear() closes in reverse
};

// The app's one registry (the state-management library's role). Built in main, cleared by tests.
ControllerRegistry& registry();

} // namespace kivo
