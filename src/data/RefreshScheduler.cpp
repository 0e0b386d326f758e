/*
 * Runs the data refreshes for the signed-in account. refreshAll either runs every section in a
 * fixed order or runs only the sections whose stamp preference is older than a window. refreshHome
 * reloads just the subscription, and refreshPromotion reloads just the promotion config. After
 * each await the code checks that the scheduler and its controllers still exist and that the
 * session has not ended, and throws otherwise, so a half-done run saves nothing more. Results go
 * to the HomeFlags object, and a finished run may ask once for a disconnect through
 * checkPlanAndTraffic.
 */
#include "data/RefreshScheduler.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/BackendApi.h"
#include "data/PreferenceStore.h"

#include <limits>

namespace kivo {
namespace {
// Stamps are stored in milliseconds from Clock::nowMs(), which is the unit isDue compares against.
QCoro::Task<> stamp(Pref<qint64> name, qint64 now) {
    co_await setPreference(name, now);
}
} // namespace

// A missing user counts as zero allowance, so any recorded use makes the result negative. For
// example, transfer_enable 10000 with d 6000 and u 4000 gives 0, which callers treat as no traffic
// left because they require more than zero.
qint64 remainingTraffic(const std::optional<UserInfo>& user,
                        const std::optional<SubscribeInfo>& subscription) {
    // In 128 bits: backend numbers near the limits must not wrap into traffic that is left.
    __int128 left = user ? user->transfer_enable : 0;
    if (subscription) left -= __int128(subscription->d) + subscription->u;
    if (left > std::numeric_limits<qint64>::max()) return std::numeric_limits<qint64>::max();
    if (left < std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::min();
    return qint64(left);
}

// steps_ is held by reference, so the RefreshSteps object must outlive the scheduler; the
// controllers and flags are held as pointers and checked before use.
RefreshScheduler::RefreshScheduler(const AppControllers& controllers, ApiClient* client, RefreshSteps& steps,
                                   HomeFlags* flags,
                                   QObject* parent)
    : QObject(parent)
    , app_(controllers.app)
    , user_(controllers.user)
    , subscribe_(controllers.subscribe)
    , server_(controllers.server)
    , notice_(controllers.notice)
    , flags_(flags)
    , promotionApi_(client)
    , steps_(steps) {}

// A missing stamp reads as 0, so the section is due. Example: a window of 300 s, a stamp of
// 1,000,000 ms and a current time of 1,250,000 ms give 250,000 < 300,000, so the section is not
// due yet.
bool RefreshScheduler::isDue(Pref<qint64> stampKey, qint64 windowSecs) {
    const qint64 stamped = prefInt(stampKey).value_or(0);
    return Clock::nowMs() - stamped >= windowSecs * 1000;
}

QCoro::Task<> RefreshScheduler::refreshAll(bool bypassCache, bool forceAll) {
    // The guard is taken before any await, so a sign-out during the run makes session.check()
    // throw SessionEndedError.
    const SessionGuard session;
    QPointer<RefreshScheduler> self(this);
    QPointer<HomeFlags> flags = currentFlags();
    // Translations load in the background and are not awaited, so their failure does not stop the
    // refresh.
    if (app_) spawn(app_->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
    try {
        if (forceAll)
            co_await runForced(flags, bypassCache, session);
        else
            co_await runGated(flags, bypassCache, session);
        // The scheduler may have been destroyed while awaiting; members must not be touched after
        // that.
        if (!self) co_return;
        session.check();
        // The plan check is skipped when the run threw, because both catch blocks come after it.
        checkPlanAndTraffic(flags, planActive(flags));
    } catch (const SessionEndedError&) {
        logInfo(QStringLiteral("刷新期间已退出登录，结果不再保存"), lcData());
    } catch (const std::exception& e) {
        logError(QStringLiteral("刷新失败: %1").arg(QString::fromUtf8(e.what())), lcData());
    }
    // The refreshing flag is cleared on success and on failure alike.
    if (flags) flags->setIsRefreshing(false);
    if (self) emit nodesViewStale();
}

QCoro::Task<> RefreshScheduler::runForced(QPointer<HomeFlags> flags, bool bypassCache,
                                          const SessionGuard& session) {
    QPointer<RefreshScheduler> self(this);
    // Capturing by reference is sound here because the lambda is only called inside this coroutine
    // frame. The runtime_error it throws reaches refreshAll's generic catch and is logged as a
    // failure.
    auto alive = [&] {
        if (!self || !app_ || !user_ || !subscribe_ || !server_ || !notice_)
            throw std::runtime_error("the controllers went away");
        session.check();
    };
    if (flags) flags->setIsRefreshing(true);
    alive();
    co_await subscribe_->loadSubscription(bypassCache);
    alive();
    co_await user_->loadUserInfo(bypassCache);
    alive();
    co_await server_->loadServerList(bypassCache);
    alive();
    co_await refreshPromotionOf(flags);
    alive();
    // The plan-active flag is set before refreshNodes and before the final plan check, and the
    // check reads it back through planActive.
    if (flags) flags->setIsPlanActive(subscribe_->isSubscriptionValid());
    co_await refreshNodes(session);
    alive();
    co_await steps_.refreshPlansPage(bypassCache);
    alive();
    co_await notice_->loadNoticeReadIds();
    alive();
    co_await steps_.refreshNoticesPage(bypassCache);
    alive();
    co_await user_->loadCommonConfig(bypassCache);
    alive();

    // The promotion keeps its own stamp: a forced run does not move it.
    const qint64 now = Clock::nowMs();
    // All five section stamps get the same instant, so the next gated run skips every section
    // until the window passes.
    co_await stamp(pref::HOME_REFRESH_TIME, now);
    if (flags) flags->setLastRefreshMs(now);
    for (const Pref<qint64>& name : {pref::PLANS_REFRESH_TIME, pref::MY_REFRESH_TIME,
                                     pref::NODES_REFRESH_TIME, pref::NOTICE_REFRESH_TIME})
        co_await stamp(name, now);
}

QCoro::Task<> RefreshScheduler::runGated(QPointer<HomeFlags> flags, bool bypassCache,
                                         const SessionGuard& session) {
    QPointer<RefreshScheduler> self(this);
    auto alive = [&] {
        if (!self || !app_ || !user_ || !subscribe_ || !server_ || !notice_)
            throw std::runtime_error("the controllers went away");
        session.check();
    };
    // Each section: flag, work, stamp; every section but the subscription also dates the refresh.
    auto begin = [&](Pref<qint64> stampKey) {
        alive();
        if (!isDue(stampKey, kSectionWindowSecs)) return false;
        if (flags) flags->setIsRefreshing(true);
        return true;
    };
    auto finish = [&](Pref<qint64> stampKey, bool datesRefresh) -> QCoro::Task<> {
        alive();
        const qint64 now = Clock::nowMs();
        co_await stamp(stampKey, now);
        if (datesRefresh && flags) flags->setLastRefreshMs(now);
    };

    if (begin(pref::HOME_REFRESH_TIME)) {
        co_await subscribe_->loadSubscription(bypassCache);
        alive();
        if (flags) flags->setIsPlanActive(subscribe_->isSubscriptionValid());
        // false here: the subscription section alone does not move the last-refresh time shown to
        // the user.
        co_await finish(pref::HOME_REFRESH_TIME, false);
    }
    if (begin(pref::NOTICE_REFRESH_TIME)) {
        co_await steps_.refreshNoticesPage(bypassCache);
        co_await finish(pref::NOTICE_REFRESH_TIME, true);
    }
    if (begin(pref::NODES_REFRESH_TIME)) {
        co_await server_->loadServerList(bypassCache);
        alive();
        co_await refreshNodes(session);
        co_await finish(pref::NODES_REFRESH_TIME, true);
    }
    if (begin(pref::PLANS_REFRESH_TIME)) {
        co_await steps_.refreshPlansPage(bypassCache);
        co_await finish(pref::PLANS_REFRESH_TIME, true);
    }
    if (begin(pref::MY_REFRESH_TIME)) {
        co_await user_->loadUserInfo(bypassCache);
        alive();
        co_await user_->loadCommonConfig(bypassCache);
        co_await finish(pref::MY_REFRESH_TIME, true);
    }
    if (begin(pref::PROMOTION_REFRESH_TIME)) {
        co_await refreshPromotionOf(flags);
        co_await finish(pref::PROMOTION_REFRESH_TIME, true);
    }
}

// The profile of the held subscription, the node maps made from it, and the stored routing mode.
QCoro::Task<> RefreshScheduler::refreshNodes(const SessionGuard& session) {
    QPointer<RefreshScheduler> self(this);
    auto alive = [&] {
        if (!self || !app_ || !subscribe_ || !server_) throw std::runtime_error("the controllers went away");
        session.check();
    };
    // A subscription without an address has no profile to fetch.
    if (const auto& sub = subscribe_->subscription(); sub && !sub->subscribe_url.isEmpty()) {
        co_await steps_.updateProfile(sub->subscribe_url);
        alive();
    }
    // Nodes are taken after the profile update so that they reflect the profile just fetched.
    server_->setNodes(steps_.saveServerEntityMap());
    NodeGroupMap groups = co_await steps_.loadNodeGroups();
    alive();
    server_->setGroups(std::move(groups));
    // A missing routing-mode preference reads as false.
    app_->setRuleMode(prefBool(pref::SELECT_SERVER_MODE).value_or(false));
}

QCoro::Task<> RefreshScheduler::refreshHome(bool force) {
    // When the stamp is fresh, this returns before any flag changes. force skips only this check,
    // not the session check.
    if (!force && !isDue(pref::HOME_REFRESH_TIME, kHomeWindowSecs)) co_return;
    const SessionGuard session;
    QPointer<RefreshScheduler> self(this);
    QPointer<HomeFlags> flags = currentFlags();
    try {
        if (!subscribe_) throw std::runtime_error("no subscription controller");
        session.check(); // started while a sign-out runs: there is no account to fetch for
        if (flags) flags->setIsRefreshing(true);
        // Always bypasses the cache; only the home stamp moves, so the other sections stay due as
        // before.
        co_await subscribe_->loadSubscription(true);
        if (!self || !subscribe_) throw std::runtime_error("the controllers went away");
        session.check();
        const bool active = subscribe_->isSubscriptionValid();
        if (flags) flags->setIsPlanActive(active);
        checkPlanAndTraffic(flags, active);
        co_await stamp(pref::HOME_REFRESH_TIME, Clock::nowMs());
    } catch (const SessionEndedError&) {
        logInfo(QStringLiteral("刷新期间已退出登录，结果不再保存"), lcData());
    } catch (const std::exception& e) {
        logError(QStringLiteral("首页刷新失败: %1").arg(QString::fromUtf8(e.what())), lcData());
    }
    if (flags) flags->setIsRefreshing(false);
}

QCoro::Task<> RefreshScheduler::refreshPromotion() {
    co_await refreshPromotionOf(currentFlags());
}

QCoro::Task<> RefreshScheduler::refreshPromotionOf(QPointer<HomeFlags> flags) {
    // The local copy lives in the coroutine frame, so the request does not depend on the scheduler
    // member while it is awaited.
    const PromotionApi api = promotionApi_;
    try {
        Json config = co_await api.fetchPromotion();
        if (!flags) co_return;
        // The config is stored before enable is validated, so a bad enable still leaves the new
        // config in the flags. An empty config leaves the hidden flag as it was.
        flags->setPromotionConfig(config);
        if (config.empty()) co_return;
        const auto enable = config.find("enable");
        if (enable == config.end() || !enable->is_boolean())
            throw RecordError(std::string("promotion.enable: expected boolean, got ") +
                              (enable == config.end() ? "nothing" : jsonKindName(*enable)));
        flags->setPromotionHidden(!enable->get<bool>());
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("推广配置获取失败: %1").arg(QString::fromUtf8(e.what())), lcData());
    }
}

QPointer<HomeFlags> RefreshScheduler::currentFlags() const {
    return flags_;
}

bool RefreshScheduler::planActive(const QPointer<HomeFlags>& flags) const {
    // Without flags, the answer falls back to the subscription controller, and it is false when
    // that controller is gone.
    if (flags) return flags->isPlanActive();
    return subscribe_ && subscribe_->isSubscriptionValid();
}

// At most one disconnect per run, and only while connected and no switch runs: an expired plan and
// used-up traffic together must not start a second switch that would connect again.
void RefreshScheduler::checkPlanAndTraffic(const QPointer<HomeFlags>& flags, bool planActive) {
    bool disconnecting = false;
    auto disconnect = [&](const char* message) {
        // Example: an expired plan and zero traffic; the first call sets disconnecting and emits,
        // and the second returns here.
        if (disconnecting || !app_ || !app_->connected() || (flags && flags->isSwitching())) return;
        disconnecting = true;
        emit disconnectRequested();
        showError(translate(QString::fromLatin1(message)));
    };
    if (!planActive) disconnect("plan_expired_renew");
    const bool left = remainingTraffic(user_ ? user_->userInfo() : std::nullopt,
                                       subscribe_ ? subscribe_->subscription() : std::nullopt) > 0;
    // The traffic flag is updated whether or not a disconnect happens.
    if (flags) flags->setHasTrafficLeft(left);
    if (!left) disconnect("run_out_of_data");
}

} // namespace kivo
