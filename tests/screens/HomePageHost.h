#pragma once

// The home page loaded alone, as the tab frame would show it, over controllers of its own: the
// app-wide ones with demo records, the flags (the test's to set) and a connection without a core,
// and a home controller over them that is not started. Offscreen in the page tests, on a real display for the pictures.

#include "data/AppController.h"
#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "HomeServicesKit.h"
#include "engine/NodeOptimizer.h"
#include "engine/NodeService.h"
#include "screens/home/HomeController.h"
#include "shell/AppServices.h"
#include "support/TestEnv.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace kivo::test {

struct HomeDemo {
    qint64 transferGB = 100;
    qint64 usedGB = 25;
    bool withSubscription = true;
    int unreadNotices = 2;
    bool promotion = false;
};

// What the page's controller asks of the rest and the reset order it starts, a test's to record
// (none: nothing is asked, and the order is one over nothing).
struct HomePageWork {
    HomeWork* work = nullptr;
    TrafficResetOrders* resetOrders = nullptr;
};

class HomePageHost {
public:
    // The language table of `language` ("en", "zh"; empty: none, keys stand for themselves).
    HomePageHost(qreal windowHeight, HomePageWork work = {}, const QString& language = {}, HomeDemo demo = {},
                 bool dark = false);
    ~HomePageHost();

    bool ok() const { return page != nullptr; }
    QQuickItem* item(const char* name) const;
    // An item, or any other object of the window by that name (a popup).
    QObject* object(const char* name) const;
    // Whether an item and all its parents are visible.
    static bool shown(QQuickItem* item);
    // Clicks the middle of an item (a real press and release on the window).
    void click(QQuickItem* item) const;
    QImage grab();

    std::unique_ptr<TestDataDir> data;
    InstallSettings settings;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> pageAnchor; // what the home controller knows as its page
    std::unique_ptr<AppController> app;
    std::unique_ptr<UserController> user;
    std::unique_ptr<SubscribeController> subscribe;
    std::unique_ptr<ServerController> servers;
    std::unique_ptr<NoticeController> notices;
    std::unique_ptr<HomeFlags> flags;
    // The connection's node work: the real service and optimizer over these controllers (nothing
    // here connects: no core).
    std::unique_ptr<NodeService> nodes;
    std::unique_ptr<NodeOptimizer> optimizer;
    // What the connection asks of the pages goes to the same work as the controller's.
    std::unique_ptr<ConnectionPages> connectionPages;
    std::unique_ptr<Connection> connection;
    // The client's invitations over this user; the rest of the controller's services idle.
    std::unique_ptr<HomeServicesKit> homeServices;
    IdleHomeWork idleWork;
    std::unique_ptr<HomeController> home;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* page = nullptr;
};

// Demo records: a plan of 100 GB with 25 GB used, two node groups with latencies, notices.
void fillDemoRecords(UserController& user, SubscribeController& subscribe, ServerController& servers,
                     NoticeController& notices, AppController& app, const HomeDemo& demo);

} // namespace kivo::test
