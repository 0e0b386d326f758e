#include "account/Invitations.h"
#include "account/ProfileSetup.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "engine/Connection.h"
#include "screens/home/HomeController.h"
#include "shell/Startup.h"
#include "store/NoticesSetup.h"

#include <QtQml/QQmlExtensionPlugin>

// The app's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

namespace {
// The profile's awaited disconnect: a running switch is left alone, a connection is switched off.
QCoro::Task<> disconnectHome() {
    auto* home = kivo::registry().findExisting<kivo::HomeController>();
    if (!home || home->isSwitching()) co_return;
    co_await home->connection().toggleConnection();
}

QCoro::Task<bool> ensureInviteCode(kivo::HomeController* home) {
    auto* invitations = kivo::registry().find<kivo::Invitations>();
    if (!invitations) co_return false;
    co_return co_await invitations->ensureInviteCode(home);
}
} // namespace

int main(int argc, char** argv) {
    // The areas above the shell join here, before the start-up runs.
    kivo::installNoticesArea();
    kivo::installProfileArea();
    kivo::HomeHooks home = kivo::homeHooks();
    home.maybeShowNoticePopup = [](kivo::HomeController*) { kivo::startNoticePopupCheck(); };
    home.ensureInviteCode = ensureInviteCode;
    home.showInviteShareSheet = [](kivo::HomeController*) {
        if (auto* invitations = kivo::registry().find<kivo::Invitations>())
            invitations->showInviteShareSheet();
    };
    home.showInviteDialog = [](kivo::HomeController*) {
        if (auto* invitations = kivo::registry().find<kivo::Invitations>())
            invitations->showInviteAlertDialog();
    };
    kivo::setHomeHooks(std::move(home));

    kivo::ProfileHooks profile = kivo::profileHooks();
    profile.disconnect = disconnectHome;
    profile.startDisconnect = [] {
        if (auto* flags = kivo::registeredHomeFlags())
            flags->startDisconnect(QStringLiteral("run_out_of_data"));
    };
    kivo::setProfileHooks(std::move(profile));
    return kivo::runClient(argc, argv);
}
