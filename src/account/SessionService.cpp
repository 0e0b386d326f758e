#include "account/SessionService.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "shell/Router.h"

namespace kivo {
namespace {
// The values that belong to the computer rather than to the account, in the order they are written
// back.
struct KeptValues {
    std::optional<QString> email;
    std::optional<QString> password; // in plain form here; the store keeps its protected bytes
    qint64 regCount = 0;
    bool agreedTerms = false;
    bool agreedVpnProfile = false;
    bool firstTimeOpenHome = false;
    bool firstTimeOpenNodes = false;
};

QString key(const char* name) {
    return QString::fromLatin1(name);
}

KeptValues readKeptValues() {
    KeptValues kept;
    kept.email = prefString(key(pref::USER_EMAIL));
    kept.password = prefString(key(pref::USER_PASSWORD));
    kept.regCount = prefInt(key(pref::REG_COUNT)).value_or(0);
    kept.agreedTerms = prefBool(key(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE)).value_or(false);
    kept.agreedVpnProfile = prefBool(key(pref::AGREE_IOS_VPN_PROFILE)).value_or(false);
    kept.firstTimeOpenHome = prefBool(key(pref::FIRST_TIME_OPEN_HOME)).value_or(false);
    kept.firstTimeOpenNodes = prefBool(key(pref::FIRST_TIME_OPEN_NODES)).value_or(false);
    return kept;
}

// What the store holds once the sign-out has cleared it and written the kept values back.
std::vector<std::pair<QString, PrefValue>> writtenBack(const KeptValues& kept) {
    std::vector<std::pair<QString, PrefValue>> out;
    if (kept.email) out.emplace_back(key(pref::USER_EMAIL), *kept.email);
    if (kept.password) out.emplace_back(key(pref::USER_PASSWORD), *kept.password);
    out.emplace_back(key(pref::REG_COUNT), kept.regCount);
    out.emplace_back(key(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE), kept.agreedTerms);
    out.emplace_back(key(pref::AGREE_IOS_VPN_PROFILE), kept.agreedVpnProfile);
    out.emplace_back(key(pref::FIRST_TIME_OPEN_HOME), kept.firstTimeOpenHome);
    out.emplace_back(key(pref::FIRST_TIME_OPEN_NODES), kept.firstTimeOpenNodes);
    return out;
}

// The signed-in page controllers; their next lookup creates new ones. The home controller goes
// first: its timers and tray listener must not run on while signed out, and the next home start
// builds a fresh one.
const char* const kSignedInPageControllers[] = {"HomeController", "NodesPageController",
                                                "ProfilePageController", "PlansPageController",
                                                "NoticesPageController"};
} // namespace

SessionService::SessionService(QObject* parent)
    : QObject(parent) {}

SessionService* SessionService::install() {
    auto* service = registry().find<SessionService>();
    if (!service) service = registry().put(new SessionService);
    sessionState().setSignOutHandler([](const QString& message) {
        if (auto* s = registry().find<SessionService>())
            s->startSignOut({{QStringLiteral("snackText"), translate(message)}});
    });
    return service;
}

void SessionService::startSignOut(const QVariantMap& arguments) {
    spawn(signOut(arguments), QStringLiteral("退出登录"));
}

QCoro::Task<> SessionService::signOut(QVariantMap arguments) {
    SessionState& session = sessionState();
    if (!session.beginSignOut()) co_return;
    // Whatever way the flow leaves, work started later belongs to the next session again.
    struct EndSignOut {
        ~EndSignOut() { sessionState().endSignOut(); }
    } endSignOut;
    // The service outlives every flow, but the hooks are read once, as they stood at the start.
    const Hooks steps = hooks;

    // A connect under way counts as connected: its capture is in place, or soon will be.
    auto* app = registry().find<AppController>();
    const HomeFlags* flags = registeredHomeFlags();
    const bool switching = flags && flags->isSwitching();
    if (((app && app->connected()) || switching) && steps.disconnect) {
        try {
            co_await steps.disconnect();
        } catch (const std::exception& e) {
            logError(QStringLiteral("退出登录时断开连接失败: ") + QString::fromUtf8(e.what()), lcAccount());
        }
    }

    co_await keepOnlyComputerValues();
    co_await Clock::sleepFor(kResetDelay);

    try {
        resetAppControllers();
        removePageControllers();
    } catch (const std::exception& e) {
        logError(QStringLiteral("退出登录时重置控制器失败: ") + QString::fromUtf8(e.what()), lcAccount());
    }

    // The old session's controllers are gone; the start page's own work belongs to the next one.
    session.endSignOut();
    if (auto* router = registry().find<Router>())
        router->replaceAll(QStringLiteral("/"), arguments);
    else
        logError(QStringLiteral("退出登录: 没有路由"), lcAccount());
    logInfo(QStringLiteral("已退出登录"), lcAccount());
}

QCoro::Task<> SessionService::keepOnlyComputerValues() {
    // A store that cannot be opened, cleared or written still lets the user reach the start page.
    try {
        PreferenceStore* store = co_await getPreferenceStore();
        const KeptValues kept = readKeptValues();
        // The clear and the write-back in memory with no wait between: the store's writes of one
        // event-loop turn reach the file together, so the file goes from signed in to signed out in
        // one atomic write, and a process ended on the way never loses the registration count or
        // the terms consent.
        store->clearAll();
        for (const auto& [name, value] : writtenBack(kept))
            if (!store->write(name, value))
                logError(QStringLiteral("退出登录时写回失败: ") + name, lcAccount());
        if (!co_await store->flush()) logError(QStringLiteral("退出登录时偏好文件写入失败"), lcAccount());
    } catch (const std::exception& e) {
        logError(QStringLiteral("退出登录时清理偏好失败: ") + QString::fromUtf8(e.what()), lcAccount());
    }
}

void SessionService::resetAppControllers() {
    ControllerRegistry& r = registry();
    if (auto* c = r.find<AppController>()) c->resetAppController();
    if (auto* c = r.find<NoticeController>()) c->resetNoticeController();
    if (auto* c = r.find<OrderController>()) c->clearListController();
    if (auto* c = r.find<PlanController>()) c->clearListController();
    if (auto* c = r.find<ServerController>()) c->resetServerController();
    if (auto* c = r.find<UserController>()) c->resetUserController();
    if (auto* c = r.find<SubscribeController>()) c->resetSubscribeController();
}

void SessionService::removePageControllers() {
    for (const char* name : kSignedInPageControllers)
        registry().removeByName(QString::fromLatin1(name));
}

} // namespace kivo
