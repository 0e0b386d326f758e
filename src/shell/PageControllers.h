#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <initializer_list>

namespace kivo {

// Where every page gets its controller: the root's route host asks for the controller of the page a
// route opens, and the tab frame for each tab's page, and each gives it to the page as its required
// property `controller`. The composition root implements it over its parts and gives it to the QML
// engine (QML: PageControllers). A route's controller is made as the route opens and goes when the
// router removes the route; a tab's page controller is the registered one (made on first use, again
// after a removal).
class PageControllers : public QObject {
    Q_OBJECT
public:
    // The main frame's tabs, in order.
    enum Tab { Home = 0, Nodes = 1, Plans = 2, Profile = 3 };
    Q_ENUM(Tab)

    using QObject::QObject;

    // The controller of the page `route` opens; null for a page without one. Asked while the route
    // is the router's top entry, so what it binds goes with that route.
    Q_INVOKABLE virtual QObject* forRoute(const QString& route) = 0;
    // The controller of the tab's page; `host` is the object in the engine that holds the page.
    Q_INVOKABLE virtual QObject* forTab(int tab, QObject* host) = 0;
};

// The areas' parts of the factory as one: each page's controller from the first part that gives
// one (the composition root joins the shell's, the account's, the store's and its own tabs').
class PageControllerChain : public PageControllers {
public:
    PageControllerChain(std::initializer_list<PageControllers*> parts, QObject* parent = nullptr)
        : PageControllers(parent)
        , parts_(parts) {}

    QObject* forRoute(const QString& route) override {
        for (PageControllers* part : parts_)
            if (QObject* controller = part->forRoute(route)) return controller;
        return nullptr;
    }
    QObject* forTab(int tab, QObject* host) override {
        for (PageControllers* part : parts_)
            if (QObject* controller = part->forTab(tab, host)) return controller;
        return nullptr;
    }

private:
    QList<PageControllers*> parts_;
};

} // namespace kivo
