#pragma once

#include "base/Json.h"
#include "data/Controller.h"

#include <QVariantMap>

namespace kivo {

// The connection's and the home data's state, one for the process: the refresh scheduler, the
// connection, the system-proxy watcher, the order flows and the home page read and write it. The
// start-up builds it; the sign-out resets it.
class HomeFlags : public kivo::Controller {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing WRITE setIsRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isPlanActive READ isPlanActive WRITE setIsPlanActive NOTIFY isPlanActiveChanged)
    Q_PROPERTY(bool hasTrafficLeft READ hasTrafficLeft WRITE setHasTrafficLeft NOTIFY hasTrafficLeftChanged)
    Q_PROPERTY(bool isOrdering READ isOrdering WRITE setIsOrdering NOTIFY isOrderingChanged)
    Q_PROPERTY(bool isSwitching READ isSwitching WRITE setIsSwitching NOTIFY isSwitchingChanged)
    Q_PROPERTY(bool isCheckingServers READ isCheckingServers WRITE setIsCheckingServers NOTIFY
                   isCheckingServersChanged)
    Q_PROPERTY(bool isStarting READ isStarting WRITE setIsStarting NOTIFY isStartingChanged)
    Q_PROPERTY(bool switchingOn READ switchingOn WRITE setSwitchingOn NOTIFY switchingOnChanged)
    Q_PROPERTY(bool isDataLoading READ isDataLoading WRITE setIsDataLoading NOTIFY isDataLoadingChanged)
    Q_PROPERTY(bool resetSheetOpen READ resetSheetOpen WRITE setResetSheetOpen NOTIFY resetSheetOpenChanged)
    Q_PROPERTY(qint64 lastRefreshMs READ lastRefreshMs WRITE setLastRefreshMs NOTIFY lastRefreshMsChanged)
    Q_PROPERTY(
        bool promotionHidden READ promotionHidden WRITE setPromotionHidden NOTIFY promotionHiddenChanged)
    Q_PROPERTY(bool proxyWatchBusy READ proxyWatchBusy WRITE setProxyWatchBusy NOTIFY proxyWatchBusyChanged)
    Q_PROPERTY(
        bool proxyWatchPaused READ proxyWatchPaused WRITE setProxyWatchPaused NOTIFY proxyWatchPausedChanged)
    Q_PROPERTY(int noticeIndex READ noticeIndex WRITE setNoticeIndex NOTIFY noticeIndexChanged)
    Q_PROPERTY(bool inviteLoading READ inviteLoading WRITE setInviteLoading NOTIFY inviteLoadingChanged)
    Q_PROPERTY(bool paymentPending READ paymentPending WRITE setPaymentPending NOTIFY paymentPendingChanged)
    Q_PROPERTY(QVariantMap promotionConfig READ promotionConfigValue NOTIFY promotionConfigChanged)
public:
    // lastRefreshMs starts at the stored HOME_REFRESH_TIME (0 when absent), read by the creator.
    explicit HomeFlags(qint64 lastRefreshMs = 0, QObject* parent = nullptr);

    bool isRefreshing() const { return isRefreshing_; }
    void setIsRefreshing(bool v);
    bool isPlanActive() const { return isPlanActive_; }
    void setIsPlanActive(bool v);
    bool hasTrafficLeft() const { return hasTrafficLeft_; }
    void setHasTrafficLeft(bool v);
    bool isOrdering() const { return isOrdering_; }
    void setIsOrdering(bool v);
    bool isSwitching() const { return isSwitching_; }
    void setIsSwitching(bool v);
    bool isCheckingServers() const { return isCheckingServers_; }
    void setIsCheckingServers(bool v);
    bool isStarting() const { return isStarting_; }
    void setIsStarting(bool v);
    bool switchingOn() const { return switchingOn_; }
    void setSwitchingOn(bool v);
    bool isDataLoading() const { return isDataLoading_; }
    void setIsDataLoading(bool v);
    bool resetSheetOpen() const { return resetSheetOpen_; }
    void setResetSheetOpen(bool v);
    qint64 lastRefreshMs() const { return lastRefreshMs_; }
    void setLastRefreshMs(qint64 v);
    bool promotionHidden() const { return promotionHidden_; }
    void setPromotionHidden(bool v);
    bool proxyWatchBusy() const { return proxyWatchBusy_; }
    void setProxyWatchBusy(bool v);
    bool proxyWatchPaused() const { return proxyWatchPaused_; }
    void setProxyWatchPaused(bool v);
    int noticeIndex() const { return noticeIndex_; }
    void setNoticeIndex(int v);
    bool inviteLoading() const { return inviteLoading_; }
    void setInviteLoading(bool v);
    bool paymentPending() const { return paymentPending_; }
    void setPaymentPending(bool v);
    // The promotion call's answer: `enable` and one entry per web language.
    const Json& promotionConfig() const { return promotionConfig_; }
    void setPromotionConfig(Json config);
    QVariantMap promotionConfigValue() const;

    // Every flag back to its initial value (lastRefreshMs to the one given at construction).
    void reset() override;

    // The disconnect of a caller that only ever disconnects (the scheduler's plan and traffic
    // checks, the profile's checks, the node load): asks the connection built over these flags
    // (disconnectRequested), which starts it only when connected with no switch running, so two of
    // them never turn the state over twice. Not awaited.
    void startDisconnect(const QString& why);

signals:
    void isRefreshingChanged();
    void isPlanActiveChanged();
    void hasTrafficLeftChanged();
    void isOrderingChanged();
    void isSwitchingChanged();
    void isCheckingServersChanged();
    void isStartingChanged();
    void switchingOnChanged();
    void isDataLoadingChanged();
    void resetSheetOpenChanged();
    void lastRefreshMsChanged();
    void promotionHiddenChanged();
    void proxyWatchBusyChanged();
    void proxyWatchPausedChanged();
    void noticeIndexChanged();
    void inviteLoadingChanged();
    void paymentPendingChanged();
    void promotionConfigChanged();
    void disconnectRequested(const QString& why);

private:
    qint64 initialLastRefreshMs_;
    bool isRefreshing_ = true;
    bool isPlanActive_ = true;
    bool hasTrafficLeft_ = true;
    bool isOrdering_ = false;
    bool isSwitching_ = false;
    bool isCheckingServers_ = false;
    bool isStarting_ = false;
    bool switchingOn_ = true;
    bool isDataLoading_ = true;
    bool resetSheetOpen_ = false;
    qint64 lastRefreshMs_;
    bool promotionHidden_ = true;
    bool proxyWatchBusy_ = false;
    bool proxyWatchPaused_ = false;
    int noticeIndex_ = 0;
    bool inviteLoading_ = false;
    bool paymentPending_ = false;
    Json promotionConfig_ = Json::object();
};

} // namespace kivo
