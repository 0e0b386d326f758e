// Starts the client as main does, then quits by the path named in argv[1] once the window is up:
//   tray [ms]  the tray's quit (stops the core service, exit 0), `ms` milliseconds after the window
//              is up (0 when not given)
//   trayclick  clicks the tray menu's Quit once the start page is up, as a user would
//   now        every other quit (exit 0 at once)
//   hold       no quit: prints "ready" once the window is up and runs until it is ended from
//              outside (at most a minute)
//   nointernet clicks the exit button of the no-internet page
//   terms      refuses the terms dialog once the start-up checks open it
// With KIVO_EXPECT_TRAY_HOST set, a start without a tray to show the icon ends with code 4: a
// run meant to see the tray's widgets must not pass without them.
#include "base/Spawn.h"
#include "shell/SplashDialogs.h"
#include "shell/Startup.h"
#include "shell/TrayMenu.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

using namespace kivo;

namespace {
// The page as it stands in the window's item tree.
bool hasItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return true;
    for (QQuickItem* child : item->childItems())
        if (hasItem(child, name)) return true;
    return false;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("now");
    const int delayMs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    QQmlApplicationEngine engine;
    AppStartup startup(&engine);
    QObject::connect(&startup, &AppStartup::windowReady, &app, [&] {
        if (qEnvironmentVariableIsSet("KIVO_EXPECT_TRAY_HOST") &&
            !(trayMenu() && trayMenu()->icon().hasHost()))
            std::exit(4);
        if (path == "tray") {
            QTimer::singleShot(delayMs, &app, [&startup] { startup.services().lifecycle.quitApp(); });
        } else if (path == "trayclick") {
            auto* poll = new QTimer(&app);
            QObject::connect(poll, &QTimer::timeout, &app, [poll, &startup] {
                QQuickWindow* window = startup.window();
                if (!window || !hasItem(window->contentItem(), "splashPage")) return;
                poll->stop();
                if (!trayMenu() || !trayMenu()->icon().click("exit")) std::exit(3);
            });
            poll->start(20);
        } else if (path == "hold") {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        } else if (path == "nointernet") {
            QQmlComponent page(&engine);
            page.setData("import KivoVPN\nNoInternetPage {}\n", QUrl());
            auto* item = qobject_cast<QQuickItem*>(page.create());
            auto* button = item ? item->findChild<QObject*>("exitButton") : nullptr;
            if (!button) std::exit(3);
            QMetaObject::invokeMethod(button, "clicked");
        } else if (path == "terms") {
            auto& dialogs = startup.services().splashDialogs;
            auto refuse = [&dialogs] {
                if (dialogs.termsDialogOpen()) dialogs.refuseTerms();
            };
            QObject::connect(&dialogs, &SplashDialogs::changed, &app, refuse);
            refuse(); // the checks may have ended before the window was up
        } else {
            startup.services().lifecycle.quitNow();
        }
    });
    // Never reached when a quit path works: a hang or a wrong path fails with code 2.
    QTimer::singleShot(path == "hold" ? 60000 : 20000, &app, [] { QCoreApplication::exit(2); });
    QTimer::singleShot(0, &app, [&] {
        spawn(
            [](AppStartup& s) -> QCoro::Task<> {
                if (!co_await s.run()) QCoreApplication::exit(0);
            }(startup),
            QString("startup"));
    });
    return app.exec();
}
