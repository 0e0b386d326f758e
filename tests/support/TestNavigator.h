#pragma once

// A navigator for the router without pages: on its own, so a test with a message recorder of its
// own links it without the flow tests' helpers.

#include <QObject>
#include <QVariant>

namespace kivo {
class Router;
} // namespace kivo

namespace kivo::test {

// Stands for the root's page stack: the router keeps its record of the routes, nothing is built.
class TestNavigator : public QObject {
    Q_OBJECT
public:
    // Attaches itself to `router` with every route of the app.
    explicit TestNavigator(Router& router);
    ~TestNavigator() override;
    Q_INVOKABLE void pushPage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replacePage(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void replaceAllPages(const QVariant&, const QVariant&) {}
    Q_INVOKABLE void popPages(const QVariant&) {}

private:
    Router& router_;
};

} // namespace kivo::test
