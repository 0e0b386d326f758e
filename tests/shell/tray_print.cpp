// Builds the tray as the start-up does and prints its menu model, one item a line (see
// trayMenuText), after a line saying whether a tray shows it. With --hold it stays running (the
// icon stays in the tray) until it is ended.
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "platform/TrayIcon.h"
#include "shell/ShellSeams.h"
#include "shell/TrayMenu.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

using namespace kivo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const bool hold = app.arguments().contains(QStringLiteral("--hold"));
    spawn(
        [](bool hold) -> QCoro::Task<> {
            co_await getPreferenceStore();
            startTrayMenu(nullptr, nullptr);
            TrayMenu* tray = trayMenu();
            co_await tray->buildTrayMenu();
            QTextStream out(stdout);
            out << (tray->icon().hasHost() ? "tray host: yes\n" : "tray host: none\n")
                << tray->icon().menuText();
            out.flush();
            if (!hold) QCoreApplication::exit(0);
        }(hold),
        QStringLiteral("print"));
    // A hang guard only (the test's own wait is longer still): a busy machine took over 20 s.
    QTimer::singleShot(hold ? 600000 : 150000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
