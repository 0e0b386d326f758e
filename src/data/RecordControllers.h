#pragma once

// The six app-wide controllers that hold the backend's records. Like AppController they live from
// start-up to process end, are found by type, and are reset by the sign-out.
//
// Each record has a publishing setter (publish*: the views see it, nothing is stored; for a stored
// copy as read and for the resets) and a storing one (set*: published, then stored under its key).
// The loaders are cache-first: the stored copy unless `force` is set or nothing is stored, else a
// fetch that is published and stored. A forced load never reads the stored copy, so a copy that no
// longer reads is replaced by the next forced load. A failed fetch or an unreadable copy fails the
// load; a load that outlives a sign-out publishes and stores nothing (SessionEndedError).

#include "data/BackendApi.h"
#include "data/Controller.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>


namespace kivo {

class ControllerRegistry;

// Group key (region code) to its node names in order; the map's order is the profile's order of
// its country groups.
using NodeGroupMap = std::vector<std::pair<QString, QStringList>>;

class UserController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QVariant userInfo READ userInfoValue NOTIFY userInfoChanged)
    Q_PROPERTY(QVariant commonConfig READ commonConfigValue NOTIFY commonConfigChanged)
public:
    // Calls go through `client` (none: every call fails).
    explicit UserController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , accountApi(client) {}

    const std::optional<UserInfo>& userInfo() const { return userInfo_; }
    void publishUserInfo(std::optional<UserInfo> info);
    // Stores under USER_INFO.
    QCoro::Task<> setUserInfo(UserInfo info);
    const std::optional<CommonConfig>& commonConfig() const { return commonConfig_; }
    void publishCommonConfig(std::optional<CommonConfig> config);
    // Stores under USER_CONFIG.
    QCoro::Task<> setCommonConfig(CommonConfig config);

    QCoro::Task<> loadUserInfo(bool force);
    QCoro::Task<> loadCommonConfig(bool force);

    const std::optional<QString>& lastQuickLoginUrl() const { return lastQuickLoginUrl_; }
    void setLastQuickLoginUrl(std::optional<QString> url) { lastQuickLoginUrl_ = std::move(url); }
    const std::optional<QString>& inviteCode() const { return inviteCode_; }
    void setInviteCode(std::optional<QString> code) { inviteCode_ = std::move(code); }
    const std::optional<qint64>& inviteBonusRate() const { return inviteBonusRate_; }
    void setInviteBonusRate(std::optional<qint64> rate) { inviteBonusRate_ = rate; }
    const Json& shareData() const { return shareData_; }
    void setShareData(Json data) { shareData_ = std::move(data); }

    // The account calls.
    AccountApi accountApi;
    // Invitation calls; each gives the call's result unchanged.
    QCoro::Task<bool> generateInviteCode();
    QCoro::Task<Json> loadShareData();
    QCoro::Task<Json> loadInviteData();

    // For QML: the records' map forms, or null.
    QVariant userInfoValue() const;
    QVariant commonConfigValue() const;

    void resetUserController();
    void reset() override { resetUserController(); }

signals:
    void userInfoChanged();
    void commonConfigChanged();

private:
    std::optional<UserInfo> userInfo_;
    std::optional<CommonConfig> commonConfig_;
    std::optional<QString> lastQuickLoginUrl_;
    std::optional<QString> inviteCode_;
    std::optional<qint64> inviteBonusRate_;
    Json shareData_ = Json::object();
};

class SubscribeController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QVariant subscription READ subscriptionValue NOTIFY subscriptionChanged)
public:
    explicit SubscribeController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , accountApi(client) {}

    const std::optional<SubscribeInfo>& subscription() const { return subscription_; }
    void publishSubscription(std::optional<SubscribeInfo> info);
    // Stores the map form under USER_SUBSCRIBE.
    QCoro::Task<> setSubscription(SubscribeInfo info);
    QCoro::Task<> loadSubscription(bool force);
    QVariant subscriptionValue() const;
    // A subscription is held, it has a plan, and it does not expire or expires after now.
    bool isSubscriptionValid() const;

    AccountApi accountApi;

    void resetSubscribeController();
    void reset() override { resetSubscribeController(); }

signals:
    void subscriptionChanged();

private:
    std::optional<SubscribeInfo> subscription_;
};

class ServerController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QString testingGroup READ testingGroup WRITE setTestingGroup NOTIFY testingGroupChanged)
    Q_PROPERTY(int testProgress READ testProgress WRITE setTestProgress NOTIFY testProgressChanged)
    Q_PROPERTY(bool latencyTestRunning READ latencyTestRunning WRITE setLatencyTestRunning NOTIFY
                   latencyTestRunningChanged)
    Q_PROPERTY(QStringList groupKeys READ groupKeys NOTIFY groupsChanged)
public:
    explicit ServerController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , serverApi(client) {}

    const std::vector<ServerInfo>& servers() const { return servers_; }
    void publishServers(std::vector<ServerInfo> servers) { servers_ = std::move(servers); }
    // Stores under SERVER_NODE_LIST. The list is not observable.
    QCoro::Task<> setServers(std::vector<ServerInfo> servers);
    QCoro::Task<> loadServerList(bool force);
    ServerApi serverApi;
    bool latencyTestStopped() const { return latencyTestStopped_; }
    void setLatencyTestStopped(bool v) { latencyTestStopped_ = v; }
    QString testingGroup() const { return testingGroup_; }
    void setTestingGroup(const QString& group);
    int testProgress() const { return testProgress_; }
    void setTestProgress(int progress);
    int finishedPings() const { return finishedPings_; }
    void setFinishedPings(int n) { finishedPings_ = n; }
    bool latencyTestRunning() const { return latencyTestRunning_; }
    void setLatencyTestRunning(bool running);

    const NodeGroupMap& groups() const { return groups_; }
    void setGroups(NodeGroupMap groups);
    const NodeGroupMap& groupsCopy() const { return groupsCopy_; }
    void setGroupsCopy(NodeGroupMap groups);
    const QHash<QString, ServerInfo>& nodes() const { return nodes_; }
    void setNodes(QHash<QString, ServerInfo> nodes);
    // Latencies in ms (99999 = unreachable); a name without an entry has none. A new map is
    // announced by nodePingsChanged, one node's change by nodePingChanged only.
    const QHash<QString, int>& nodePings() const { return nodePings_; }
    void setNodePings(QHash<QString, int> pings);
    void setNodePing(const QString& name, std::optional<int> ping);
    const QHash<QString, int>& groupPings() const { return groupPings_; }
    void setGroupPings(QHash<QString, int> pings);
    void setGroupPing(const QString& group, std::optional<int> ping);
    QHash<QString, qint64>& groupPingSums() { return groupPingSums_; }
    QHash<QString, qint64>& groupPingCounts() { return groupPingCounts_; }

    // For QML.
    QStringList groupKeys() const;
    Q_INVOKABLE QStringList nodesOf(const QString& group) const;
    Q_INVOKABLE QVariant pingOf(const QString& node) const;
    Q_INVOKABLE QVariant groupPingOf(const QString& group) const;

    void resetServerController();
    void reset() override { resetServerController(); }

signals:
    void testingGroupChanged();
    void testProgressChanged();
    void latencyTestRunningChanged();
    void groupsChanged();
    void groupsCopyChanged();
    void nodesChanged();
    void nodePingsChanged();
    void nodePingChanged(const QString& name);
    void groupPingsChanged();

private:
    std::vector<ServerInfo> servers_;
    bool latencyTestStopped_ = false;
    QString testingGroup_;
    int testProgress_ = 0;
    int finishedPings_ = 0;
    NodeGroupMap groups_;
    NodeGroupMap groupsCopy_;
    QHash<QString, ServerInfo> nodes_;
    QHash<QString, int> nodePings_;
    QHash<QString, int> groupPings_;
    bool latencyTestRunning_ = false;
    QHash<QString, qint64> groupPingSums_;
    QHash<QString, qint64> groupPingCounts_;
};

class PlanController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QVariantList plans READ plansValue NOTIFY plansChanged)
public:
    explicit PlanController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , guestPlanApi(client)
        , accountApi(client) {}

    const std::vector<PlanInfo>& plans() const { return plans_; }
    void publishPlans(std::vector<PlanInfo> plans);
    // Stores under SERVER_PLANS.
    QCoro::Task<> setPlans(std::vector<PlanInfo> plans);
    // A fetch takes the guest plans and adds the user's own plan when they lack it (that step
    // fails quietly); the list is sorted by `sort`, and a plan without one, or keys of different
    // kinds, fail the load.
    QCoro::Task<> loadPlans(bool force);
    // Whose plan a fetch adds (plan_id of its user record).
    void setUserController(UserController* user) { user_ = user; }
    QVariantList plansValue() const;
    GuestPlanApi guestPlanApi;
    AccountApi accountApi;

    // Empties the list in place.
    void clearListController();
    void reset() override { clearListController(); }

signals:
    void plansChanged();

private:
    std::vector<PlanInfo> plans_;
    QPointer<UserController> user_;
};

class NoticeController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QVariantList notices READ noticesValue NOTIFY noticesChanged)
    Q_PROPERTY(QVariantList unreadNotices READ unreadNoticesValue NOTIFY unreadNoticesChanged)
public:
    explicit NoticeController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , noticeApi(client) {}

    NoticeApi noticeApi;

    const std::vector<NoticeInfo>& notices() const { return notices_; }
    void publishNotices(std::vector<NoticeInfo> notices);
    // Stores under NOTICE.
    QCoro::Task<> setNotices(std::vector<NoticeInfo> notices);
    // A fetch keeps the untagged notices and those tagged "Windows", in order; when none is left
    // the notices stay as they were. A new first notice raises SHOULD_SHOW_NOTICE when an earlier
    // list was stored. The unread notices follow the published ones.
    QCoro::Task<> loadNotices(bool force);
    // NOTICE_READ_ID_LIST (absent: none read); an element that is not an integer fails the load.
    QCoro::Task<> loadNoticeReadIds();
    bool isNoticeUnread(const NoticeInfo& notice) const;
    const QList<qint64>& readNoticeIds() const { return readNoticeIds_; }
    void setReadNoticeIds(QList<qint64> ids);
    const std::vector<NoticeInfo>& unreadNotices() const { return unreadNotices_; }
    void setUnreadNotices(std::vector<NoticeInfo> notices);
    QVariantList noticesValue() const;
    QVariantList unreadNoticesValue() const;

    // Empties the notices and the read ids in place; the unread list follows the next load.
    void resetNoticeController();
    void reset() override { resetNoticeController(); }

signals:
    void noticesChanged();
    void readNoticeIdsChanged();
    void unreadNoticesChanged();

private:
    std::vector<NoticeInfo> notices_;
    QList<qint64> readNoticeIds_;
    std::vector<NoticeInfo> unreadNotices_;
};

class OrderController : public Controller {
    Q_OBJECT
    Q_PROPERTY(QVariantList orders READ ordersValue NOTIFY ordersChanged)
public:
    explicit OrderController(ApiClient* client = nullptr, QObject* parent = nullptr)
        : Controller(parent)
        , orderApi(client) {}

    const std::vector<OrderInfo>& orders() const { return orders_; }
    void publishOrderList(std::vector<OrderInfo> orders);
    // Stores under ORDER_LIST.
    QCoro::Task<> setOrderList(std::vector<OrderInfo> orders);
    QVariantList ordersValue() const;
    OrderApi orderApi;

    // The order calls; each passes its call's result or error on (Orders.cpp).
    // Fetches the list: it replaces the orders, is stored under ORDER_LIST and the views are told.
    // A list fetched before a sign-out is dropped. True.
    QCoro::Task<bool> loadOrders();
    // Writes the orders under ORDER_LIST.
    QCoro::Task<> saveOrderList();
    // The trade number; none for an empty one. `coupon_code` is sent only when given.
    QCoro::Task<std::optional<QString>> createOrder(QString periodKey, qint64 planId,
                                                    std::optional<QString> couponCode);
    QCoro::Task<CouponInfo> checkCoupon(QString code, qint64 planId);
    QCoro::Task<qint64> checkStatus(QString tradeNo);
    // The whole checkout answer (readCheckoutAnswer in Orders.h).
    QCoro::Task<Json> checkout(QString tradeNo, qint64 methodId);
    QCoro::Task<OrderInfo> orderDetail(QString tradeNo);
    QCoro::Task<std::vector<PaymentMethodInfo>> paymentMethods();
    // The store's top-up product ids, in their order.
    static QStringList listTopUpProductIds();

    void clearListController();
    void reset() override { clearListController(); }

signals:
    void ordersChanged();

private:
    std::vector<OrderInfo> orders_;
};

// Construction in the fixed order (initial values only), and registration in the same order.
struct AppControllers {
    class AppController* app = nullptr;
    UserController* user = nullptr;
    SubscribeController* subscribe = nullptr;
    ServerController* server = nullptr;
    PlanController* plan = nullptr;
    NoticeController* notice = nullptr;
    OrderController* order = nullptr;
};
AppControllers constructAppControllerSet(ApiClient& client);
// Gives the seven to `registry` (which then owns them), for QML's look-up by name.
void registerAppControllerSet(ControllerRegistry& registry, const AppControllers& set);

} // namespace kivo
