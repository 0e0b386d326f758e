#pragma once

// The refresh scheduler: every section of the home data at once (forced) or each one whose 12-hour
// window has passed, the quick subscription refresh with its 5-minute gate, and the promotion. After
// a run it disconnects a connected client whose plan is no longer valid or whose traffic is used up.

#include "data/HomeFlags.h"
#include "data/PreferenceKeys.h"
#include "data/RecordControllers.h"
#include "data/SessionState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace kivo {

class AppController;

// What a run asks of the layers above the data layer: the composition root implements it and hands
// it to the scheduler's constructor. What a run only tells goes out as the scheduler's signals.
class RefreshSteps {
public:
    virtual ~RefreshSteps() = default;
    // The profile update of the subscription behind this address (the engine's updateProfile, under
    // the profile name and with the address's flag); true when a profile was applied.
    virtual QCoro::Task<bool> updateProfile(QString subscribeUrl) = 0;
    // The node records by name from the server list, and the node groups of the profile.
    virtual QHash<QString, ServerInfo> saveServerEntityMap() = 0;
    virtual QCoro::Task<NodeGroupMap> loadNodeGroups() = 0;
    // The plans page's refresh (its fetch flag; the page's own 12-hour gate stays in force) and the
    // notices page's refresh (its bypassCache flag, not forced); nothing while the page is not there.
    virtual QCoro::Task<> refreshPlansPage(bool fetch) = 0;
    virtual QCoro::Task<> refreshNoticesPage(bool bypassCache) = 0;
};

// The user's traffic allowance minus what the subscription has used (each term 0 without its record);
// traffic is left when it is above 0.
qint64 remainingTraffic(const std::optional<UserInfo>& user,
                        const std::optional<SubscribeInfo>& subscription);

// One for the app, found by type. Runs are not serialised: a timer tick may start one while another
// still waits; each loads and stamps on its own.
class RefreshScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSectionWindowSecs = 43200;
    static constexpr qint64 kHomeWindowSecs = 300;

    // The promotion is fetched through `client` (none: its refresh fails and is logged). `steps`
    // outlives the scheduler. A run writes `flags`, the app-wide ones.
    RefreshScheduler(const AppControllers& controllers, ApiClient* client, RefreshSteps& steps,
                     HomeFlags* flags = nullptr, QObject* parent = nullptr);

    // The flags a run writes (a test may set them later); a run keeps the flags it began with, and
    // without any it still loads and stamps.
    void setHomeFlags(HomeFlags* flags) { flags_ = flags; }
    HomeFlags* homeFlags() const { return flags_; }

    // bypassCache is every loader's force; forceAll runs every section, otherwise only the due ones.
    // Never throws: a failed step ends the run without a message, leaving its own and the later
    // stamps unwritten.
    QCoro::Task<> refreshAll(bool bypassCache, bool forceAll);
    // The subscription again when its stamp is 300 s old, or when forced.
    QCoro::Task<> refreshHome(bool force = false);
    // The promotion's configuration; whether its button shows follows `enable`. Never throws.
    QCoro::Task<> refreshPromotion();

    // Whether at least `windowSecs` passed since the stamp stored under `stampKey` (absent: 0).
    static bool isDue(Pref<qint64> stampKey, qint64 windowSecs);

signals:
    // A run of every section ended: the nodes page's views rebuild.
    void nodesViewStale();
    // The plan expired or the traffic is used up while connected and no switch runs: the connection
    // switches off (started, not awaited). At most once per run.
    void disconnectRequested();

private:
    QCoro::Task<> runForced(QPointer<HomeFlags> flags, bool bypassCache, const SessionGuard& session);
    QCoro::Task<> runGated(QPointer<HomeFlags> flags, bool bypassCache, const SessionGuard& session);
    QCoro::Task<> refreshPromotionOf(QPointer<HomeFlags> flags);
    QCoro::Task<> refreshNodes(const SessionGuard& session);
    QPointer<HomeFlags> currentFlags() const;
    bool planActive(const QPointer<HomeFlags>& flags) const;
    void checkPlanAndTraffic(const QPointer<HomeFlags>& flags, bool planActive);

    QPointer<AppController> app_;
    QPointer<UserController> user_;
    QPointer<SubscribeController> subscribe_;
    QPointer<ServerController> server_;
    QPointer<NoticeController> notice_;
    QPointer<HomeFlags> flags_;
    PromotionApi promotionApi_;
    RefreshSteps& steps_;
};

} // namespace kivo
