// Starts the client as main does, signed in as the dev backend's demo user, and opens the tab frame,
// for buying a plan by hand on a real display: the plans tab, the
// purchase page, the payment link and QR code, the return to the home tab. Ends after `seconds`
// (argv[1], default 600). The demo user's token comes from KIVO_DEMO_TOKEN / KIVO_DEMO_AUTH.
#include "app/ClientRoot.h"
#include "base/Spawn.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "shell/Router.h"
#include "shell/Startup.h"
#include "store/StoreSetup.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;

namespace {
QString env(const char* name, const char* fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

QCoro::Task<> signInAndOpen(AppStartup& startup) {
    co_await setStringPreference(QString::fromLatin1(pref::token), env("KIVO_DEMO_TOKEN", "demo-token-0001"));
    co_await setStringPreference(QString::fromLatin1(pref::auth_data),
                                 env("KIVO_DEMO_AUTH", "demo-auth-0001"));
    startup.services().router.replaceAll(QStringLiteral("/fullapp"));
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    QQmlApplicationEngine engine;
    // The client's own wiring, through its composition root.
    ClientRoot root;
    AppStartup startup(&engine, root.shellWiring());
    root.attach(startup);
    QObject::connect(&startup, &AppStartup::windowReady, &app, [&] {
        QTimer::singleShot(300, &app, [&] { spawn(signInAndOpen(startup), QStringLiteral("demo sign-in")); });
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
