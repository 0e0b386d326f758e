#pragma once

// The tab frame's pages in a QML host without the composition root: the home tab's controller
// over flags, a connection and services of its own that answer as nothing there (registered as the
// root registers it, which runs its start), the nodes tab's over idle work, the plans and
// profile tabs' the registered ones (none when the host registered none).

#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/Orders.h"
#include "engine/Connection.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeController.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/Invitations.h"
#include "shell/PageControllers.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"

#include <QPointer>
#include <QQmlEngine>

namespace kivo::test {

class HostTabs : public PageControllers {
public:
    HostTabs() {
        QObject::connect(&home_, &HomeStart::began, &home_,
                         [](HomeController* home) { registry().put<HomeController>(home); });
    }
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
    HomeFlags flags_;
    NodeService nodeService_{{}};
    NodeOptimizer optimizer_{{}, {}};
    Connection connection_{{&flags_, nullptr, nullptr, nullptr, nullptr, nullptr}, nodeService_, optimizer_, noConnectionPages()};
    IdleHomeWork work_;
    Invitations invitations_{{}};
    TrafficResetOrders resetOrders_{{}};
    InstallSettings settings_;
    OpenUrl openUrl_;
    SupportChat supportChat_{settings_, openUrl_, nullptr};
    HomeStart home_{{work_, invitations_, resetOrders_, supportChat_}, {}, flags_, connection_};
    IdleNodesPageWork idle_;
    QPointer<NodesPageController> nodes_;
};

} // namespace kivo::test
