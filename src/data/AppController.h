#pragma once

#include "data/BackendApi.h"
#include "data/Controller.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>

#include <optional>


namespace kivo {

// App-wide state: connection, modes, selection, counters, the order being bought, server
// translations, theme and the app configuration. Lives from start-up to process end; the sign-out
// resets it.
class AppController : public Controller {
    Q_OBJECT
    Q_PROPERTY(bool ruleMode READ ruleMode WRITE setRuleMode NOTIFY ruleModeChanged)
    Q_PROPERTY(bool tunMode READ tunMode WRITE setTunMode NOTIFY tunModeChanged)
    Q_PROPERTY(bool newVersionAvailable READ newVersionAvailable WRITE setNewVersionAvailable NOTIFY
                   newVersionAvailableChanged)
    Q_PROPERTY(int connectedSeconds READ connectedSeconds WRITE setConnectedSeconds NOTIFY connectedSecondsChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(int emailCodeSecondsLeft READ emailCodeSecondsLeft WRITE setEmailCodeSecondsLeft NOTIFY
                   emailCodeSecondsLeftChanged)
    Q_PROPERTY(bool emailCodeCounting READ emailCodeCounting WRITE setEmailCodeCounting NOTIFY emailCodeCountingChanged)
    Q_PROPERTY(bool tourPending READ tourPending WRITE setTourPending NOTIFY tourPendingChanged)
    Q_PROPERTY(int selectedGroupIndex READ selectedGroupIndex WRITE setSelectedGroupIndex NOTIFY
                   selectedGroupIndexChanged)
    Q_PROPERTY(int selectedNodeIndex READ selectedNodeIndex WRITE setSelectedNodeIndex NOTIFY selectedNodeIndexChanged)
    Q_PROPERTY(int unreadNoticeCount READ unreadNoticeCount WRITE setUnreadNoticeCount NOTIFY unreadNoticeCountChanged)
    Q_PROPERTY(QString selectedPeriodKey READ selectedPeriodKey WRITE setSelectedPeriodKey NOTIFY
                   selectedPeriodKeyChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY darkThemeChanged)
public:
    // The server translations are fetched through `client` (none: the fetch fails).
    explicit AppController(ApiClient* client = nullptr, QObject* parent = nullptr);

    // Observable fields.
    bool ruleMode() const { return ruleMode_; }
    void setRuleMode(bool v);
    bool tunMode() const { return tunMode_; }
    void setTunMode(bool v);
    bool newVersionAvailable() const { return newVersionAvailable_; }
    void setNewVersionAvailable(bool v);
    int connectedSeconds() const { return connectedSeconds_; }
    void setConnectedSeconds(int v);
    bool connected() const { return connected_; }
    void setConnected(bool v);
    int emailCodeSecondsLeft() const { return emailCodeSecondsLeft_; }
    void setEmailCodeSecondsLeft(int v);
    bool emailCodeCounting() const { return emailCodeCounting_; }
    void setEmailCodeCounting(bool v);
    bool tourPending() const { return tourPending_; }
    void setTourPending(bool v);
    int selectedGroupIndex() const { return selectedGroupIndex_; }
    void setSelectedGroupIndex(int v);
    int selectedNodeIndex() const { return selectedNodeIndex_; }
    void setSelectedNodeIndex(int v);
    int unreadNoticeCount() const { return unreadNoticeCount_; }
    void setUnreadNoticeCount(int v);
    QString selectedPeriodKey() const { return selectedPeriodKey_; }
    void setSelectedPeriodKey(const QString& v);
    bool darkTheme() const { return darkTheme_; }
    void setDarkTheme(bool v);

    // Plain fields: read and written by the flows, not bound by views.
    QTimer* connectedTimer() const { return connectedTimer_; }
    void setConnectedTimer(QTimer* timer) { connectedTimer_ = timer; }
    qint64 connectStartMs() const { return connectStartMs_; }
    void setConnectStartMs(qint64 ms) { connectStartMs_ = ms; }
    QTimer* emailCodeTimer() const { return emailCodeTimer_; }
    void setEmailCodeTimer(QTimer* timer) { emailCodeTimer_ = timer; }
    const std::optional<PlanInfo>& selectedPlan() const { return selectedPlan_; }
    void setSelectedPlan(std::optional<PlanInfo> plan) { selectedPlan_ = std::move(plan); }
    const std::optional<CouponInfo>& checkedCoupon() const { return checkedCoupon_; }
    void setCheckedCoupon(std::optional<CouponInfo> coupon) { checkedCoupon_ = std::move(coupon); }
    const std::optional<QString>& currentTradeNo() const { return currentTradeNo_; }
    void setCurrentTradeNo(std::optional<QString> tradeNo) { currentTradeNo_ = std::move(tradeNo); }
    // Plain for the views; customTranslationsChanged tells the translations.
    const Json& customTranslations() const { return customTranslations_; }
    void setCustomTranslations(Json map);
    // The server's translation map from the backend; any failure keeps the old map. Callers start
    // it without waiting.
    QCoro::Task<> loadCustomTranslations();
    // The app configuration and server translation calls.
    AppConfigApi appConfigApi;
    bool refreshOnReturnHome() const { return refreshOnReturnHome_; }
    void setRefreshOnReturnHome(bool v) { refreshOnReturnHome_ = v; }
    const std::optional<AppConfig>& appConfig() const { return appConfig_; }
    void setAppConfig(std::optional<AppConfig> config) { appConfig_ = std::move(config); }

    // The connected-time counter. flip turns `connected` over, zeroes the seconds and starts or
    // stops the 1 s counter; the new value is the result. The start stamps connectStartMs and
    // CONNECT_TIMESTAMP with now; the stop forgets the stamp.
    bool flipConnectedState();
    void startConnectedTimer();
    void stopConnectedTimer();

    // The e-mail code countdown: it lives here so that it goes on while the reset page is closed. The
    // start replaces a countdown already running (two timers would count twice as fast) and counts
    // from 60; the caller sets emailCodeCounting. Each tick takes one second off; at 0 the countdown
    // ends as the reset does: not counting, no timer, 60 seconds left.
    void startEmailCodeCountdown();
    void onEmailCodeCountdownTick();
    void resetEmailCodeCountdown();

    // The sign-out's reset: the listed fields to their initial values; the theme, the server
    // translations, refreshOnReturnHome and the app configuration stay.
    void resetAppController();
    void reset() override { resetAppController(); }

signals:
    void ruleModeChanged();
    void tunModeChanged();
    void newVersionAvailableChanged();
    void connectedSecondsChanged();
    void connectedChanged();
    void emailCodeSecondsLeftChanged();
    void emailCodeCountingChanged();
    void tourPendingChanged();
    void selectedGroupIndexChanged();
    void selectedNodeIndexChanged();
    void unreadNoticeCountChanged();
    void selectedPeriodKeyChanged();
    void darkThemeChanged();
    void customTranslationsChanged();

private:
    bool ruleMode_ = false;
    bool tunMode_ = true;
    bool newVersionAvailable_ = false;
    QPointer<QTimer> connectedTimer_;
    int connectedSeconds_ = 0;
    bool connected_ = false;
    qint64 connectStartMs_ = 0;
    QPointer<QTimer> emailCodeTimer_;
    int emailCodeSecondsLeft_ = 60;
    bool emailCodeCounting_ = false;
    bool tourPending_ = true;
    int selectedGroupIndex_ = 0;
    int selectedNodeIndex_ = 0;
    int unreadNoticeCount_ = 0;
    std::optional<PlanInfo> selectedPlan_;
    std::optional<CouponInfo> checkedCoupon_;
    std::optional<QString> currentTradeNo_;
    QString selectedPeriodKey_;
    Json customTranslations_ = Json::object();
    bool darkTheme_ = false;
    bool refreshOnReturnHome_ = false;
    std::optional<AppConfig> appConfig_;
};

} // namespace kivo
