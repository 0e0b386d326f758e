#include "account/SessionService.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"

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

QCoro::Task<> writeBack(const char* name, QVariant value) {
    if (!co_await setPreference(key(name), std::move(value)))
        logError(QStringLiteral("退出登录时写回失败: ") + key(name), lcAccount());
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
    if (session.signedOut()) co_return;
    session.setSignedOut(true);
    // The service outlives every flow, but the hooks are read once, as they stood at the start.
    const Hooks steps = hooks;

    auto* app = registry().find<AppController>();
    if (app && app->connected() && steps.disconnect) {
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

    if (auto* router = registry().find<Router>())
        router->replaceAll(QStringLiteral("/"), arguments);
    else
        logError(QStringLiteral("退出登录: 没有路由"), lcAccount());
    registerLazyPageControllers();
    logInfo(QStringLiteral("已退出登录"), lcAccount());
}

QCoro::Task<> SessionService::keepOnlyComputerValues() {
    // A store that cannot be opened, cleared or written still lets the user reach the start page.
    try {
        co_await getPreferenceStore();
        const KeptValues kept = readKeptValues();
        co_await clearPreferences();
        if (kept.email) co_await writeBack(pref::USER_EMAIL, *kept.email);
        if (kept.password) co_await writeBack(pref::USER_PASSWORD, *kept.password);
        co_await writeBack(pref::REG_COUNT, kept.regCount);
        co_await writeBack(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE, kept.agreedTerms);
        co_await writeBack(pref::AGREE_IOS_VPN_PROFILE, kept.agreedVpnProfile);
        co_await writeBack(pref::FIRST_TIME_OPEN_HOME, kept.firstTimeOpenHome);
        co_await writeBack(pref::FIRST_TIME_OPEN_NODES, kept.firstTimeOpenNodes);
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
