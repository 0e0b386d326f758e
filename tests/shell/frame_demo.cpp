// Starts the client as main does and then opens the signed-in tab frame ("/fullapp"), for a look
// on a real display: the frame, its tabs, the tray. Ends after `seconds` (argv[1], default 120).
#include "app/ClientRoot.h"
#include "base/Spawn.h"
#include "shell/Router.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 120;
    QQmlApplicationEngine engine;
    // The client's own wiring, through its composition root.
    ClientRoot root;
    AppStartup startup(&engine, root.shellWiring());
    root.attach(startup);
    QObject::connect(&startup, &AppStartup::windowReady, &app, [&startup] {
        QTimer::singleShot(300, [&startup] { startup.services().router.replaceAll(QStringLiteral("/fullapp")); });
    });
    QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(0, &app, [&] {
        spawn(
            [](AppStartup& s) -> QCoro::Task<> {
                if (!co_await s.run()) QCoreApplication::exit(0);
            }(startup),
            QString("startup"));
    });
    return app.exec();
}
