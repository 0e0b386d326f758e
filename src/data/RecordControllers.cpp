/*
 * Holds the client's user, subscription, server, plan, notice and order state and hands it to the
 * interface as QVariant values. Most setters pass the field, the new value and its change signal
 * to setIfChanged. Getters turn records into maps through toMap and jsonToVariant. Reset methods
 * open a ResetScope, then clear state partly through those setters and partly by assigning fields
 * directly. constructAppControllerSet builds the seven controllers on one ApiClient and links the
 * plan controller to the user controller; registerAppControllerSet then puts each one into a
 * registry.
 */
#include "data/RecordControllers.h"

#include "base/Clock.h"
#include "base/SetIfChanged.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/JsonVariant.h"

#include <limits>

namespace kivo {
namespace {
// An absent record becomes a QVariant holding nullptr, so the interface sees null rather than an
// empty map.
template <class R> QVariant mapOrNull(const std::optional<R>& record) {
    return record ? jsonToVariant(record->toMap()) : QVariant::fromValue(nullptr);
}

// Keeps the records' order; reserving first avoids regrowing the list for long plan, notice or
// order lists.
template <class R> QVariantList mapList(const std::vector<R>& records) {
    QVariantList out;
    out.reserve(qsizetype(records.size()));
    for (const auto& r : records) out << jsonToVariant(r.toMap());
    return out;
}
} // namespace

// ---- UserController ----

void UserController::publishUserInfo(std::optional<UserInfo> info) {
    setIfChanged(this, userInfo_, std::move(info), &UserController::userInfoChanged);
}
void UserController::publishCommonConfig(std::optional<CommonConfig> config) {
    setIfChanged(this, commonConfig_, std::move(config), &UserController::commonConfigChanged);
}
QVariant UserController::userInfoValue() const { return mapOrNull(userInfo_); }
QVariant UserController::commonConfigValue() const { return mapOrNull(commonConfig_); }

QCoro::Task<bool> UserController::generateInviteCode() { co_return co_await accountApi.createInviteCode(); }
QCoro::Task<Json> UserController::loadShareData() { co_return co_await accountApi.fetchShareData(); }
QCoro::Task<Json> UserController::loadInviteData() { co_return co_await accountApi.fetchInviteData(); }

// User info and common config are cleared through their publish setters, which pass the change
// signal to setIfChanged; the remaining fields are reset directly. Share data becomes an empty
// JSON object, not null.
void UserController::resetUserController() {
    ResetScope scope(this);
    publishUserInfo(std::nullopt);
    publishCommonConfig(std::nullopt);
    lastQuickLoginUrl_.reset();
    inviteCode_.reset();
    inviteBonusRate_.reset();
    shareData_ = Json::object();
}

// ---- SubscribeController ----

void SubscribeController::publishSubscription(std::optional<SubscribeInfo> info) {
    setIfChanged(this, subscription_, std::move(info), &SubscribeController::subscriptionChanged);
}
QVariant SubscribeController::subscriptionValue() const { return mapOrNull(subscription_); }
// Without a subscription or a plan the subscription is invalid; with no expiry it never lapses.
// The expiry is in seconds and is compared with the clock in milliseconds.
bool SubscribeController::isSubscriptionValid() const {
    if (!subscription_ || !subscription_->plan) return false;
    if (!subscription_->expired_at) return true;
    const qint64 expiry = *subscription_->expired_at;
    // An expiry beyond what milliseconds can hold is far in the future (and must not overflow).
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;
    // kMaxSeconds is about 9.22e15, so expiry * 1000 cannot overflow past this check. For example,
    // an expiry of 1,700,000,000 becomes 1,700,000,000,000 ms and is compared with Clock::nowMs().
    if (expiry > kMaxSeconds) return true;
    // The lower bound keeps the multiplication in range for negative expiries too; such a time is
    // already past.
    if (expiry < -kMaxSeconds) return false;
    return Clock::nowMs() < expiry * 1000;
}
void SubscribeController::resetSubscribeController() {
    ResetScope scope(this);
    publishSubscription(std::nullopt);
}

// ---- ServerController ----

void ServerController::setTestingGroup(const QString& group) {
    setIfChanged(this, testingGroup_, group, &ServerController::testingGroupChanged);
}
void ServerController::setTestProgress(int progress) {
    setIfChanged(this, testProgress_, progress, &ServerController::testProgressChanged);
}
void ServerController::setLatencyTestRunning(bool running) {
    setIfChanged(this, latencyTestRunning_, running, &ServerController::latencyTestRunningChanged);
}
void ServerController::setGroups(NodeGroupMap groups) {
    setIfChanged(this, groups_, std::move(groups), &ServerController::groupsChanged);
}
void ServerController::setGroupsCopy(NodeGroupMap groups) {
    setIfChanged(this, groupsCopy_, std::move(groups), &ServerController::groupsCopyChanged);
}
void ServerController::setNodes(QHash<QString, ServerInfo> nodes) {
    setIfChanged(this, nodes_, std::move(nodes), &ServerController::nodesChanged);
}
void ServerController::setNodePings(QHash<QString, int> pings) {
    setIfChanged(this, nodePings_, std::move(pings), &ServerController::nodePingsChanged);
}
void ServerController::setNodePing(const QString& name, std::optional<int> ping) {
    // In place, and announced for the one node: a latency test changes a thousand of them.
    const auto it = nodePings_.constFind(name);
    const std::optional<int> old = it == nodePings_.constEnd() ? std::nullopt : std::optional<int>(*it);
    // Setting the same ping, or clearing a node that has none, returns without a signal.
    if (old == ping) return;
    // A nullopt ping removes the entry, so pingOf reports null for that node again.
    if (ping) {
        nodePings_.insert(name, *ping);
    } else {
        nodePings_.remove(name);
    }
    emit nodePingChanged(name);
}
void ServerController::setGroupPings(QHash<QString, int> pings) {
    setIfChanged(this, groupPings_, std::move(pings), &ServerController::groupPingsChanged);
}
// Unlike setNodePing, this copies the whole map and passes it to setGroupPings, so any one group's
// change is handled at the level of the full group-ping map.
void ServerController::setGroupPing(const QString& group, std::optional<int> ping) {
    auto pings = groupPings_;
    if (ping) pings.insert(group, *ping);
    else pings.remove(group);
    setGroupPings(std::move(pings));
}

// Keys come out in NodeGroupMap's own iteration order.
QStringList ServerController::groupKeys() const {
    QStringList keys;
    for (const auto& [key, nodes] : groups_) keys << key;
    return keys;
}
// Linear scan that returns the first group whose key matches; an unknown group gives an empty
// list.
QStringList ServerController::nodesOf(const QString& group) const {
    for (const auto& [key, nodes] : groups_) {
        if (key == group) return nodes;
    }
    return {};
}
// A missing ping reads as null, which keeps "not measured" apart from a ping of 0.
QVariant ServerController::pingOf(const QString& node) const {
    auto it = nodePings_.find(node);
    return it == nodePings_.end() ? QVariant::fromValue(nullptr) : QVariant(*it);
}
QVariant ServerController::groupPingOf(const QString& group) const {
    auto it = groupPings_.find(group);
    return it == groupPings_.end() ? QVariant::fromValue(nullptr) : QVariant(*it);
}

// servers_ and the group ping sums and counts are cleared directly. groupsCopy_, testingGroup_ and
// testProgress_ are left as they are.
void ServerController::resetServerController() {
    ResetScope scope(this);
    servers_.clear();
    setGroups({});
    setNodes({});
    setNodePings({});
    setGroupPings({});
    groupPingSums_.clear();
    groupPingCounts_.clear();
    setLatencyTestRunning(false);
}

// ---- PlanController ----

void PlanController::publishPlans(std::vector<PlanInfo> plans) {
    setIfChanged(this, plans_, std::move(plans), &PlanController::plansChanged);
}
QVariantList PlanController::plansValue() const { return mapList(plans_); }
void PlanController::clearListController() {
    ResetScope scope(this);
    publishPlans({});
}

// ---- NoticeController ----

void NoticeController::publishNotices(std::vector<NoticeInfo> notices) {
    setIfChanged(this, notices_, std::move(notices), &NoticeController::noticesChanged);
}
void NoticeController::setReadNoticeIds(QList<qint64> ids) {
    setIfChanged(this, readNoticeIds_, std::move(ids), &NoticeController::readNoticeIdsChanged);
}
void NoticeController::setUnreadNotices(std::vector<NoticeInfo> notices) {
    setIfChanged(this, unreadNotices_, std::move(notices), &NoticeController::unreadNoticesChanged);
}
QVariantList NoticeController::noticesValue() const { return mapList(notices_); }
QVariantList NoticeController::unreadNoticesValue() const { return mapList(unreadNotices_); }
// The unread notice list is left as it is; only the notices and the read ids are emptied.
void NoticeController::resetNoticeController() {
    ResetScope scope(this);
    publishNotices({});
    setReadNoticeIds({});
}

// ---- OrderController ----

void OrderController::publishOrderList(std::vector<OrderInfo> orders) {
    setIfChanged(this, orders_, std::move(orders), &OrderController::ordersChanged);
}
QVariantList OrderController::ordersValue() const { return mapList(orders_); }
void OrderController::clearListController() {
    ResetScope scope(this);
    publishOrderList({});
}

// ---- construction and registration ----

AppControllers constructAppControllerSet(ApiClient& client) {
    AppControllers set;
    set.app = new AppController(&client);
    set.user = new UserController(&client);
    set.subscribe = new SubscribeController(&client);
    set.server = new ServerController(&client);
    set.plan = new PlanController(&client);
    set.notice = new NoticeController(&client);
    set.order = new OrderController(&client);
    set.plan->setUserController(set.user);
    return set;
}

// Puts the seven controllers into the registry one by one, in the same order they were built.
void registerAppControllerSet(ControllerRegistry& registry, const AppControllers& set) {
    registry.put(set.app);
    registry.put(set.user);
    registry.put(set.subscribe);
    registry.put(set.server);
    registry.put(set.plan);
    registry.put(set.notice);
    registry.put(set.order);
}

} // namespace kivo
