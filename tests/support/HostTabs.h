#pragma once

// The tab frame's pages in a QML host without the composition root: the home tab's controller
// over flags and a connection of its own and no hooks, the nodes tab's over idle work, the plans and
// profile tabs' the registered ones (none when the host registered none).

#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "engine/Connection.h"
#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/PageControllers.h"

#include <QPointer>
#include <QQmlEngine>

namespace kivo::test {

class HostTabs : public PageControllers {
public:
    ~HostTabs() override {
        delete nodes_.data();
        // The home controller holds these flags and this connection.
        if (home_.current()) registry().remove<HomeController>();
    }
    QObject* forRoute(const QString&) override { return nullptr; }
    QObject* forTab(int tab, QObject* host) override {
        QObject* controller = nullptr;
        if (tab == Home) controller = home_.begin(host);
        if (tab == Nodes) {
            if (!nodes_) nodes_ = new NodesPageController({}, idle_);
            controller = nodes_;
        }
        if (tab == Plans) controller = registry().findByName(QStringLiteral("PlansPageController"));
        if (tab == Profile) controller = registry().findByName(QStringLiteral("ProfilePageController"));
        if (controller) QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
        return controller;
    }

private:
    HomeFlags flags_{0};
    Connection connection_{{&flags_, nullptr, nullptr, nullptr, nullptr, nullptr}, {}};
    HomeStart home_{{}, {}, flags_, connection_};
    IdleNodesPageWork idle_;
    QPointer<NodesPageController> nodes_;
};

} // namespace kivo::test
