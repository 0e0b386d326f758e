// Starts the client as main does, signs the demo user in by its stored token, opens the profile tab
// and walks through what issue 25 shows: the tab, a web-panel shortcut, the invite dialog and share
// sheet, the notification page and the newest-notice popup. Each step's window is saved as
// <outdir>/<n>-<step>.png (argv[1], default "."), for a look.
#include "account/Invitations.h"
#include "account/ProfileSetup.h"
#include "app/ClientRoot.h"
#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"
#include "shell/Startup.h"
#include "store/NoticePopup.h"
#include "store/NoticesSetup.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

using namespace kivo;

namespace {
QString outDir;
int shot = 0;

void save(AppStartup& startup, const QString& step) {
    if (!startup.window()) return;
    const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(++shot).arg(step));
    startup.window()->grabWindow().save(file);
    qInfo("saved %s", qPrintable(file));
}

QCoro::Task<> walk(AppStartup& startup) {
    using std::chrono::milliseconds;
    co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("demo-token-0001"));
    co_await setStringPreference(QString::fromLatin1(pref::auth_data), QStringLiteral("demo-auth-0001"));
    sessionState().setSignedOut(false);
    if (auto* subscribe = registry().find<SubscribeController>()) co_await subscribe->loadSubscription(true);
    startup.services().router.replaceAll(QStringLiteral("/fullapp"));
    co_await Clock::sleepFor(milliseconds(800));
    if (auto* frame = registry().find<MainFrameController>()) co_await frame->switchTab(3);
    co_await Clock::sleepFor(milliseconds(300));
    save(startup, QStringLiteral("profile-loading"));
    co_await Clock::sleepFor(milliseconds(2500));
    save(startup, QStringLiteral("profile"));

    auto* profile = registry().find<ProfilePageController>();
    if (profile) {
        profile->onShortcutTapped(QStringLiteral("/order"));
        co_await Clock::sleepFor(milliseconds(30));
        save(startup, QStringLiteral("shortcut-resolving"));
        co_await Clock::sleepFor(milliseconds(1500));
        save(startup, QStringLiteral("shortcut-opened"));
        // No browser here: the link's failure dialog.
        startup.services().openUrl.closeDialog();
        co_await Clock::sleepFor(milliseconds(400));
    }

    if (auto* invitations = registry().find<Invitations>()) {
        invitations->showInviteAlertDialog();
        co_await Clock::sleepFor(milliseconds(600));
        save(startup, QStringLiteral("invite-dialog"));
        co_await invitations->dialogShare();
        co_await Clock::sleepFor(milliseconds(800));
        save(startup, QStringLiteral("invite-sheet"));
        invitations->copyInviteText();
        co_await Clock::sleepFor(milliseconds(600));
        save(startup, QStringLiteral("invite-copied"));
        // Sharing copies the text here too; its message floats above the open sheet.
        invitations->shareInviteText();
        co_await Clock::sleepFor(milliseconds(400));
        save(startup, QStringLiteral("invite-shared"));
        startup.services().router.popGlobalRoute();
        co_await Clock::sleepFor(milliseconds(400));
    }

    // The popup as a resume shows it, while the newest notice is unread; its "ok" answers it.
    if (auto* notices = registry().find<NoticeController>()) {
        co_await notices->loadNoticeReadIds();
        co_await notices->loadNotices(true);
    }
    co_await setPreference(QString::fromLatin1(pref::SHOULD_SHOW_NOTICE), true);
    startNoticePopupCheck();
    co_await Clock::sleepFor(milliseconds(800));
    save(startup, QStringLiteral("notice-popup"));
    if (auto* popup = registry().find<NoticePopup>()) popup->confirm();
    co_await Clock::sleepFor(milliseconds(400));

    startup.services().router.push(QStringLiteral("/notification"));
    co_await Clock::sleepFor(milliseconds(300));
    save(startup, QStringLiteral("notices-loading"));
    co_await Clock::sleepFor(milliseconds(2500));
    save(startup, QStringLiteral("notices"));
    if (auto* notices = registry().findExisting<NoticesPageController>())
        notices->onNoticePanelToggled(0, true);
    co_await Clock::sleepFor(milliseconds(800));
    save(startup, QStringLiteral("notice-open"));
    startup.services().router.back();
    co_await Clock::sleepFor(milliseconds(800));

    QCoreApplication::exit(0);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The client's own wiring, through its composition root.
    ClientRoot root;
    QQmlApplicationEngine engine;
    AppStartup startup(&engine, root.shellWiring());
    root.attach(startup);
    QObject::connect(&startup, &AppStartup::windowReady, &app, [&startup] {
        QTimer::singleShot(300, [&startup] { spawn(walk(startup), QStringLiteral("walk")); });
    });
    QTimer::singleShot(120'000, &app, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, &app, [&] {
        spawn(
            [](AppStartup& s) -> QCoro::Task<> {
                if (!co_await s.run()) QCoreApplication::exit(0);
            }(startup),
            QString("startup"));
    });
    return app.exec();
}
