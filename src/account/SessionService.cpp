#include "account/SessionService.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"
#include "engine/Connection.h"
#include "shell/Router.h"

#include <QPointer>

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
} // namespace

SessionService::SessionService(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets)) {
    sessionState().setSignOutHandler([self = QPointer<SessionService>(this)](const QString& message) {
        if (self) self->startSignOut({{QStringLiteral("snackText"), translate(message)}});
    });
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
    // A connect under way counts as connected: its capture is in place, or soon will be.
    try {
        co_await disconnectClient();
    } catch (const std::exception& e) {
        logError(QStringLiteral("退出登录时断开连接失败: ") + QString::fromUtf8(e.what()), lcAccount());
    }

    co_await keepOnlyComputerValues();
    co_await Clock::sleepFor(kResetDelay);

    try {
        resetAppControllers();
        emit controllersReset();
    } catch (const std::exception& e) {
        logError(QStringLiteral("退出登录时重置控制器失败: ") + QString::fromUtf8(e.what()), lcAccount());
    }

    // The old session's controllers are gone; the start page's own work belongs to the next one.
    session.endSignOut();
    t_.router.replaceAll(QStringLiteral("/"), arguments);
    logInfo(QStringLiteral("已退出登录"), lcAccount());
}

QCoro::Task<> SessionService::disconnectClient() {
    while (t_.flags.isSwitching())
        co_await Clock::sleepFor(std::chrono::milliseconds(100));
    if (t_.controllers.app && t_.controllers.app->connected()) co_await t_.connection.toggleConnection();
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
    const AppControllers& c = t_.controllers;
    if (c.app) c.app->resetAppController();
    if (c.notice) c.notice->resetNoticeController();
    if (c.order) c.order->clearListController();
    if (c.plan) c.plan->clearListController();
    if (c.server) c.server->resetServerController();
    if (c.user) c.user->resetUserController();
    if (c.subscribe) c.subscribe->resetSubscribeController();
    t_.connection.reset();
    t_.flags.reset();
}

} // namespace kivo
