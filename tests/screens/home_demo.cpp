// Starts the client as main does, signed in with the token of KIVO_DEMO_TOKEN (the dev backend's
// demo user: demo-token-0001), and opens the tab frame on its home tab, for a look on a real
// display. Ends after `seconds` (argv[1], default 300).
#include "app/ClientRoot.h"
#include "base/Spawn.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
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
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;
    const QString token = qEnvironmentVariable("KIVO_DEMO_TOKEN", QStringLiteral("demo-token-0001"));
    QQmlApplicationEngine engine;
    // The client's own wiring, through its composition root.
    ClientRoot root;
    AppStartup startup(&engine, root.shellWiring());
    root.attach(startup);
    QObject::connect(&startup, &AppStartup::windowReady, &app, [&startup] {
        QTimer::singleShot(300,
                           [&startup] { startup.services().router.replaceAll(QStringLiteral("/fullapp")); });
    });
    QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(0, &app, [&] {
        spawn(
            [](AppStartup& s, QString token) -> QCoro::Task<> {
                co_await setStringPreference(QString::fromLatin1(pref::token), token);
                if (!co_await s.run()) QCoreApplication::exit(0);
            }(startup, token),
            QString("startup"));
    });
    return app.exec();
}
