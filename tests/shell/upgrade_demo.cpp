// Starts the client as main does and then runs the start-up's upgrade check against the backend in
// use, for a look at the upgrade dialog, its download and its progress on a real display. Ends after
// `seconds` (argv[1], default 120), or when the dialog closes.
#include "app/ClientRoot.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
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
        QTimer::singleShot(300, [&startup] {
            spawn(
                [](AppStartup& s) -> QCoro::Task<> {
                    const bool forced = co_await s.services().upgrade.checkForUpgrade(
                        *registry().find<ApiClient>(), s.services().appInfo.version(), s.controllers().app);
                    qInfo("upgrade check: %s", forced ? "forced" : "not forced");
                    QCoreApplication::exit(0);
                }(startup),
                QStringLiteral("upgrade check"));
        });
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
