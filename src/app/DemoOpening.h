#pragma once

#include "shell/Startup.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QQuickItem;

namespace kivo {

// A page the demo entry opens by name: the route that holds it, the tab of the tab frame (-1: the
// route's own page), whether it needs the demo user signed in, and its QML object's objectName.
struct DemoPage {
    QString name;
    QString route;
    int tab = -1;
    bool signedIn = false;
    QString objectName;
};

// Every page the demo entry opens: "/" (the splash, a first start as it comes), "/login",
// "/register", "/forgotpassword" (signed out), "/home", "/nodes", "/plans", "/profile" (the tab
// frame's tabs) and "/notification" (over the tab frame), signed in as the dev backend's demo user.
const QList<DemoPage>& demoPages();
std::optional<DemoPage> demoPage(const QString& name);

// The objectNames of the pages (QML objects whose name ends in "Page") that stand on screen in the
// window: visible, not faded out, their middle inside the window. In tree order.
QStringList shownPages(QQuickItem* root);

// The client exactly as main starts it, through its composition root, with one page opened once it
// has started. A page other than the splash has its terms taken as accepted (no dialog over it). A
// signed-in page has the demo user's stored sign-in (KIVO_DEMO_TOKEN / KIVO_DEMO_AUTH, by default
// the dev backend's demo-token-0001 / demo-auth-0001), which the splash's own auto sign-in then
// takes to the tab frame; a signed-out page has no stored sign-in. It prints
// "demo: opened <name>; shown: <pages>" once the page is opened, then "demo: shown: <pages>" each
// time the pages on screen change; with a picture path, the window is saved there the first time
// the page stands alone on screen ("demo: saved <path>").
class DemoOpening : public StartupAreas {
public:
    DemoOpening(StartupAreas& client, DemoPage page, QString picturePath = {});

    ShellWiring* shellWiring() override { return client_.shellWiring(); }
    void attach(AppStartup& startup) override;

private:
    QCoro::Task<> storeSignIn();
    QCoro::Task<> open(AppStartup& startup);
    void followShownPages(AppStartup& startup);

    StartupAreas& client_;
    DemoPage page_;
    QString picturePath_;
    bool opened_ = false;
    bool saved_ = false;
    bool begun_ = false;
    QStringList shown_;
};

} // namespace kivo
