#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kivo {

// Named-route navigation over the root's page stack; one of the app's services (AppServices). QML:
// Router.
//
// The root attaches a navigator: an object with the functions pushPage(name, arguments),
// replacePage(name, arguments), replaceAllPages(name, arguments) and popPages(count) that move
// its StackView. The router keeps the record of the routes (name, arguments, bound controllers),
// decides what an operation does, moves the navigator, then tells every observer (routeEvent),
// so an observer always sees the record already updated.
//
//   Router.push("/buy")                      open a route on top (nothing when it is already on top)
//   Router.replace("/login", {userEmail: e}) replace the top route
//   Router.replaceAll("/fullapp")            replace every route
//   Router.back()                            close the top route (never the last one)
//   Router.popUntil("/fullapp")              close routes until that one is on top
//   Router.bindController("SplashController") the registry removes it with the top route
//   Router.popGlobalRoute()                  close the topmost overlay (dialog, sheet), else back()
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantMap arguments READ arguments NOTIFY currentChanged)
    Q_PROPERTY(QStringList stack READ stack NOTIFY currentChanged)
    Q_PROPERTY(int depth READ depth NOTIFY currentChanged)
public:
    enum Event { Push, Pop, Replace, Remove };
    Q_ENUM(Event)

    struct Entry {
        int id = 0;
        QString name;
        QVariantMap arguments;
        QStringList controllers;
    };

    using QObject::QObject;

    // The root's navigator and its route names. Attaching forgets the routes of an earlier root.
    Q_INVOKABLE void attach(QObject* navigator, const QStringList& routeNames);
    Q_INVOKABLE void detach(QObject* navigator);
    bool hasRoute(const QString& name) const { return names_.contains(name); }

    Q_INVOKABLE bool push(const QString& name, const QVariantMap& arguments = {});
    Q_INVOKABLE bool replace(const QString& name, const QVariantMap& arguments = {});
    Q_INVOKABLE bool replaceAll(const QString& name, const QVariantMap& arguments = {});
    Q_INVOKABLE bool back();
    Q_INVOKABLE bool popUntil(const QString& name);

    // The controller registered under that class name is removed (close hook) with the top route.
    Q_INVOKABLE void bindController(const QString& className);

    // Overlays (dialogs, sheets) shown over the pages, the topmost closed first by popGlobalRoute.
    // An overlay is a Popup (or any object with open(), close() and visible); a closed one is skipped.
    Q_INVOKABLE void showOverlay(QObject* overlay);
    Q_INVOKABLE bool popGlobalRoute();
    int overlayCount() const;

    QString current() const { return entries_.isEmpty() ? QString() : entries_.last().name; }
    int currentId() const { return entries_.isEmpty() ? 0 : entries_.last().id; }
    QVariantMap arguments() const { return entries_.isEmpty() ? QVariantMap() : entries_.last().arguments; }
    QStringList stack() const;
    int depth() const { return int(entries_.size()); }
    const QList<Entry>& entries() const { return entries_; }

signals:
    // After every change of the record: the event, the route now on top and the one before it.
    void routeEvent(kivo::Router::Event event, const QString& current, int currentId, int previousId);
    void currentChanged();

private:
    bool ready(const QString& name, const char* what) const;
    void call(const char* function, const QVariant& a, const QVariant& b = {});
    void dropEntry(const Entry& entry);
    void emitEvent(Event event, int previousId);

    QPointer<QObject> navigator_;
    QStringList names_;
    QList<Entry> entries_;
    QList<QPointer<QObject>> overlays_;
    int nextId_ = 1;
};

} // namespace kivo
