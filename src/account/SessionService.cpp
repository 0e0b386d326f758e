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
// The values that belong to the computer rather than to the account: the keys the key list marks
// kept, as the store holds them once the sign-out has cleared it and written them back. A kept text
// comes back only when there was one; a kept number or flag always, absent as 0 or false.
std::vector<std::pair<QString, PrefValue>> keptValues() {
    std::vector<std::pair<QString, PrefValue>> out;
    for (const PreferenceKey& k : preferenceKeys()) {
        if (!k.keptOverSignOut) continue;
        const QString name = QString::fromLatin1(k.name);
        switch (k.shape) {
        case PrefShape::Integer:
            out.emplace_back(name, prefInt(name).value_or(0));
            break;
        case PrefShape::Boolean:
            out.emplace_back(name, prefBool(name).value_or(false));
            break;
        default:
            // in plain form here; the store keeps its protected bytes
            if (const auto text = prefString(name)) out.emplace_back(name, *text);
            break;
        }
    }
    return out;
}

// The signed-in page controllers; their next lookup creates new ones. The home controller goes
// first: its timers and tray listener must not run on while signed out, and the next home start
// builds a fresh one over the app-wide flags and connection, reset by then.
const char* const kSignedInPageControllers[] = {"HomeController", "NodesPageController",
                                                "ProfilePageController", "PlansPageController",
                                                "NoticesPageController"};
} // namespace

SessionService::SessionService(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets)) {}

SessionService* SessionService::install(Targets targets) {
    auto* service = registry().find<SessionService>();
    if (!service) service = registry().put(new SessionService(std::move(targets)));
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
    const HomeFlags* flags = t_.flags;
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
        const auto kept = keptValues();
        // The clear and the write-back in memory with no wait between: the store's writes of one
        // event-loop turn reach the file together, so the file goes from signed in to signed out in
        // one atomic write, and a process ended on the way never loses the registration count or
        // the terms consent.
        store->clearAll();
        for (const auto& [name, value] : kept)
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
    if (t_.connection) t_.connection->reset();
    if (t_.flags) t_.flags->reset();
}

void SessionService::removePageControllers() {
    for (const char* name : kSignedInPageControllers)
        registry().removeByName(QString::fromLatin1(name));
}

} // namespace kivo
