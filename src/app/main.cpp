#include "account/Invitations.h"
#include "account/ProfileSetup.h"
#include "account/SessionService.h"
#include "app/AppAreas.h"
#include "app/BenchLatencyTest.h"
#ifdef KIVO_TEST_DRIVER
#include "app/TestDriver.h"
#endif
#include "base/Clock.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/OrderPolls.h"
#include "engine/Connection.h"
#include "screens/home/HomeController.h"
#include "shell/FrameMarks.h"
#include "shell/SplashController.h"
#include "shell/Startup.h"
#include "shell/UpgradeController.h"
#include "store/NoticesSetup.h"
#include "store/PlansPageController.h"
#include "store/StoreSetup.h"

#include <QPointer>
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

// The awaited disconnect of the sign-out and of the installer's start: a switch under way ends
// first, so the toggle below never starts a second one (which would flip the state twice).
QCoro::Task<> disconnectForSignOut() {
    using namespace kivo;
    QPointer<HomeController> home = registry().find<HomeController>();
    while (home && home->isSwitching())
        co_await Clock::sleepFor(std::chrono::milliseconds(100));
    auto* app = registry().find<AppController>();
    if (home && app && app->connected()) co_await home->connection().toggleConnection();
}
} // namespace

int main(int argc, char** argv) {
    // The areas above the shell join here, before the start-up runs: the notices, and the sign-out
    // that an HTTP 403, the profile's logout and a banned account start, and the installer's start,
    // each with the home area's disconnect.
    kivo::installNoticesArea();
    kivo::installProfileArea();
    kivo::installStorePages();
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
    // Finding the plans page controller creates it; its start loads the plans.
    home.findPlansPage = [] { kivo::registry().find<kivo::PlansPageController>(); };
    home.cancelOrderStatusTimer = [] {
        if (kivo::HomeFlags* flags = kivo::registeredHomeFlags()) kivo::cancelOrderStatusTimer(*flags);
    };
    kivo::setHomeHooks(std::move(home));

    kivo::ProfileHooks profile = kivo::profileHooks();
    profile.disconnect = disconnectHome;
    profile.startDisconnect = [] {
        if (auto* flags = kivo::registeredHomeFlags())
            flags->startDisconnect(QStringLiteral("run_out_of_data"));
    };
    // The profile's logout and banned account end in the one sign-out; the official site is the
    // splash page's lookup.
    profile.signOut = [](QVariantMap arguments) -> QCoro::Task<> {
        if (auto* session = kivo::registry().find<kivo::SessionService>())
            co_await session->signOut(std::move(arguments));
    };
    profile.officialWebsite = []() -> QCoro::Task<QString> {
        co_return co_await kivo::fetchOfficialWebsite(*kivo::registry().find<kivo::ApiClient>());
    };
    kivo::setProfileHooks(std::move(profile));
    kivo::SessionService::install()->hooks.disconnect = disconnectForSignOut;
    kivo::upgradeHooks().disconnect = disconnectForSignOut;
    kivo::joinHomeToAreas();
#ifdef KIVO_TEST_DRIVER
    kivo::installTestDriver();
#endif
    kivo::installFrameMarks(); // only with KIVO_BENCH_FRAMES: the start-up benchmarks' frame marks
    kivo::installBenchLatencyTest(); // only with KIVO_BENCH_LATENCY_TEST: the memory benchmark's test
    return kivo::runClient(argc, argv);
}
