// The cache-first loaders of the app-wide controllers and their storing setters.

#include "base/Logging.h"
#include "data/AppController.h"
#include "data/PreferenceStore.h"
#include "data/RecordControllers.h"
#include "data/RecordStore.h"
#include "data/SessionState.h"

#include <algorithm>
#include <functional>
#include <type_traits>

namespace kivo {
namespace {
// The stored copy of a single record, unless the load is forced; a forced load never reads it, so a
// copy that no longer reads cannot stop the fetch that replaces it.
template <class R> QCoro::Task<std::optional<R>> cachedRecord(Pref<JsonMap> name, bool force) {
    // The list form below treats an empty result like a missing one, so an empty stored list also
    // leads to a fetch.
    if (force) co_return std::nullopt;
    co_return co_await getRecordPreference<R>(name);
}

template <class R> QCoro::Task<std::vector<R>> cachedList(Pref<JsonList> name, bool force) {
    if (force) co_return std::vector<R>{};
    co_return co_await getRecordListPreference<R>(name);
}

// The plans' order: numbers as numbers, texts as texts. A plan without a key, a key of another
// kind, or numbers mixed with texts cannot be ordered.
void sortBySortKey(std::vector<PlanInfo>& plans) {
    // Example: keys {3, 1, 2} sort as numbers and keys {"b", "a"} as texts, while {1, "a"} throws
    // before anything is published or stored. An empty list sets neither flag and stays unchanged.
    bool numbers = false;
    bool texts = false;
    for (const PlanInfo& plan : plans) {
        if (plan.sort.is_number()) {
            numbers = true;
        } else if (plan.sort.is_string()) {
            texts = true;
        } else {
            throw RecordError("PlanInfo.sort of plan " + std::to_string(plan.id) +
                              ": expected number or text, got " + jsonKindName(plan.sort));
        }
    }
    if (numbers && texts) throw RecordError("PlanInfo.sort: numbers and texts cannot be ordered together");
    // long double holds every 64-bit integer exactly.
    std::stable_sort(plans.begin(), plans.end(), [numbers](const PlanInfo& a, const PlanInfo& b) {
        // When numbers is false, the checks above have made every key a string.
        if (numbers) return a.sort.get<long double>() < b.sort.get<long double>();
        // QString's operator< compares UTF-16 code units, with no locale.
        return QString::fromStdString(a.sort.get<std::string>()) <
               QString::fromStdString(b.sort.get<std::string>());
    });
}

// What a load checks after every await: its controller is still there (tests delete theirs) and the
// session it began in has not ended.
class LoadGuard {
public:
    // The guard is built before the load's first await, so it captures the controller and session
    // as they were when the load began.
    explicit LoadGuard(QObject* controller)
        : controller_(controller) {}
    // The controller check comes first, because a deleted controller makes any further work
    // pointless.
    void check() const {
        if (!controller_) throw std::runtime_error("the controller went away during the load");
        session_.check();
    }

private:
    // A QPointer becomes null when its QObject is deleted, and that is how check notices the
    // controller is gone.
    QPointer<QObject> controller_;
    SessionGuard session_;
};

// The cache-first load of one record: the stored copy unless forced or absent, else a fetch that is
// published and stored.
template <class R, class C>
QCoro::Task<> loadRecord(C* controller, Pref<JsonMap> name, bool force,
                         std::type_identity_t<std::function<QCoro::Task<R>()>> fetch,
                         void (C::*publish)(std::optional<R>), QCoro::Task<> (C::*store)(R)) {
    // Any exception from the cache read, the fetch or the store reaches the caller, and nothing is
    // published after a failed step.
    const LoadGuard guard(controller);
    std::optional<R> cached = co_await cachedRecord<R>(name, force);
    guard.check();
    // A cached copy is only published, not stored again, because it came from the store.
    if (cached) {
        (controller->*publish)(std::move(cached));
        co_return;
    }
    R fetched = co_await fetch();
    guard.check();
    // The store member is the storing setter, which publishes first and then writes.
    co_await (controller->*store)(std::move(fetched));
}

bool keptOnThisPlatform(const NoticeInfo& notice) {
    return !notice.tags || notice.tags->contains(QStringLiteral("Windows"));
}
} // namespace

// ---- setters that store ----

QCoro::Task<> UserController::setUserInfo(UserInfo info) {
    // Each setter publishes before its write waits, so views see the new value even while the
    // store is still being written.
    publishUserInfo(info);
    co_await setRecordPreference(pref::USER_INFO, std::move(info));
}

QCoro::Task<> UserController::setCommonConfig(CommonConfig config) {
    publishCommonConfig(config);
    co_await setRecordPreference(pref::USER_CONFIG, std::move(config));
}

QCoro::Task<> SubscribeController::setSubscription(SubscribeInfo info) {
    publishSubscription(info);
    co_await setRecordPreference(pref::USER_SUBSCRIBE, std::move(info));
}

QCoro::Task<> ServerController::setServers(std::vector<ServerInfo> servers) {
    publishServers(servers);
    co_await setJsonListPreference(pref::SERVER_NODE_LIST, std::move(servers));
}

QCoro::Task<> PlanController::setPlans(std::vector<PlanInfo> plans) {
    publishPlans(plans);
    co_await setJsonListPreference(pref::SERVER_PLANS, std::move(plans));
}

QCoro::Task<> NoticeController::setNotices(std::vector<NoticeInfo> notices) {
    publishNotices(notices);
    co_await setJsonListPreference(pref::NOTICE, std::move(notices));
}

QCoro::Task<> OrderController::setOrderList(std::vector<OrderInfo> orders) {
    publishOrderList(orders);
    co_await setJsonListPreference(pref::ORDER_LIST, std::move(orders));
}

// ---- loaders ----

QCoro::Task<> UserController::loadUserInfo(bool force) {
    // The holder is captured by value, so the fetch lambda never reads the controller's member
    // after the call starts.
    co_await loadRecord(this, pref::USER_INFO, force, [api = accountApi] { return api.fetchUserInfo(); },
                        &UserController::publishUserInfo, &UserController::setUserInfo);
}

QCoro::Task<> UserController::loadCommonConfig(bool force) {
    co_await loadRecord(this, pref::USER_CONFIG, force, [api = accountApi] { return api.fetchCommonConfig(); },
                        &UserController::publishCommonConfig, &UserController::setCommonConfig);
}

QCoro::Task<> SubscribeController::loadSubscription(bool force) {
    co_await loadRecord(this, pref::USER_SUBSCRIBE, force, [api = accountApi] { return api.fetchSubscribe(); },
                        &SubscribeController::publishSubscription, &SubscribeController::setSubscription);
}

QCoro::Task<> ServerController::loadServerList(bool force) {
    const LoadGuard guard(this);
    auto cached = co_await cachedList<ServerInfo>(pref::SERVER_NODE_LIST, force);
    guard.check();
    // Both a forced load and an empty stored list arrive here empty, and both fall through to the
    // fetch.
    if (!cached.empty()) {
        publishServers(std::move(cached));
        co_return;
    }
    std::vector<ServerInfo> servers = co_await serverApi.fetchServers();
    guard.check();
    co_await setServers(std::move(servers));
}

QCoro::Task<> PlanController::loadPlans(bool force) {
    const LoadGuard guard(this);
    auto cached = co_await cachedList<PlanInfo>(pref::SERVER_PLANS, force);
    guard.check();
    if (!cached.empty()) {
        publishPlans(std::move(cached));
        co_return;
    }
    std::vector<PlanInfo> plans = co_await guestPlanApi.fetchGuestPlans();
    guard.check();
    // The user's own plan may be one the guests are not offered.
    if (const std::optional<qint64> planId =
            user_ && user_->userInfo() ? user_->userInfo()->plan_id : std::nullopt) {
        // A failed own-plan fetch is only logged, and the guest plans are still sorted and stored.
        try {
            PlanInfo own = co_await accountApi.fetchUserPlan(*planId);
            const bool listed =
                std::any_of(plans.begin(), plans.end(), [&](const PlanInfo& p) { return p.id == own.id; });
            // Because the later sort is stable, the own plan keeps its place ahead of any plan
            // with an equal key.
            if (!listed) plans.insert(plans.begin(), std::move(own));
        } catch (const std::exception& e) {
            logInfo(QStringLiteral("用户套餐获取失败: %1").arg(QString::fromUtf8(e.what())), lcData());
        }
        guard.check();
    }
    // If sortBySortKey throws, setPlans is never reached, so neither the published plans nor the
    // stored plans change.
    sortBySortKey(plans);
    co_await setPlans(std::move(plans));
}

QCoro::Task<> NoticeController::loadNotices(bool force) {
    const LoadGuard guard(this);
    std::vector<NoticeInfo> cached;
    // A forced load still reads the stored list, but only to compare its first notice with the
    // fetched one.
    if (force) {
        // Read only to see whether the first notice is new; a copy that does not read counts as
        // none and is replaced below.
        try {
            cached = co_await getRecordListPreference<NoticeInfo>(pref::NOTICE);
        } catch (const std::exception& e) {
            logInfo(QStringLiteral("缓存的公告无法读取: %1").arg(QString::fromUtf8(e.what())), lcData());
        }
    } else {
        cached = co_await getRecordListPreference<NoticeInfo>(pref::NOTICE);
    }
    guard.check();
    // A forced load never publishes the stored copy, even when it read fine.
    if (!force && !cached.empty()) {
        publishNotices(std::move(cached));
    } else {
        const std::vector<NoticeInfo> fetched = co_await noticeApi.fetchNotices();
        guard.check();
        std::vector<NoticeInfo> kept;
        // A notice without tags is kept, while a tagged notice is kept only if its tags include
        // "Windows".
        std::copy_if(fetched.begin(), fetched.end(), std::back_inserter(kept), keptOnThisPlatform);
        // When no notice is kept, nothing is stored or published, and the notices already held
        // stay.
        if (!kept.empty()) {
            // Example: a stored first id of 7 and a fetched first id of 9 set the flag. A
            // first-ever fetch has no stored list, so it never sets the flag.
            if (!cached.empty() && cached.front().id != kept.front().id)
                co_await setPreference(pref::SHOULD_SHOW_NOTICE, true);
            co_await setNotices(std::move(kept));
        }
    }
    // The unread list is built from the published notices_ on every path, including when the fetch
    // kept nothing.
    std::vector<NoticeInfo> unread;
    std::copy_if(notices_.begin(), notices_.end(), std::back_inserter(unread),
                 [this](const NoticeInfo& n) { return isNoticeUnread(n); });
    setUnreadNotices(std::move(unread));
}

QCoro::Task<> NoticeController::loadNoticeReadIds() {
    const LoadGuard guard(this);
    const Json stored = co_await getJsonListPreference(pref::NOTICE_READ_ID_LIST);
    guard.check();
    QList<qint64> ids;
    // Every element must be an integer that fits qint64: 5.0 and an unsigned 2^63 are both
    // rejected. The first bad element throws, and the read ids stay as they were.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Json& id = stored[i];
        if (!id.is_number_integer() || (id.is_number_unsigned() && id.get<quint64>() > quint64(INT64_MAX)))
            throw RecordError(std::string(pref::NOTICE_READ_ID_LIST.name()) + "[" + std::to_string(i) +
                              "]: expected integer, got " + jsonKindName(id));
        ids << id.get<qint64>();
    }
    setReadNoticeIds(std::move(ids));
}

bool NoticeController::isNoticeUnread(const NoticeInfo& notice) const {
    // Until loadNoticeReadIds has published ids, every notice counts as unread.
    return !readNoticeIds_.contains(notice.id);
}

QCoro::Task<> AppController::loadCustomTranslations() {
    // The QPointer lets the result be dropped if the controller is deleted during the await. Any
    // failure is only logged, so the previous translations stay.
    QPointer<AppController> self(this);
    try {
        Json map = co_await appConfigApi.fetchCustomTranslations();
        if (self) self->setCustomTranslations(std::move(map));
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("服务器翻译获取失败: %1").arg(QString::fromUtf8(e.what())), lcData());
    }
}

} // namespace kivo
