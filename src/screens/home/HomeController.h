#pragma once

#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/Orders.h"
#include "data/RecordControllers.h"
#include "engine/Connection.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "shell/Invitations.h"
#include "shell/Router.h"
#include "shell/kit/SupportChat.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QVariantList>
#include <functional>
#include <optional>

namespace kivo {

class HomeController;

// What the home controller asks of the work around it that it does not hold: the refresh
// scheduler's runs, the node groups, the tab frame, the nodes page, the plans page's early load,
// the checkout's status poll and the tray. The composition root implements it; a method it leaves
// out does not build.
class HomeWork {
public:
    virtual ~HomeWork() = default;
    // The refresh scheduler.
    virtual QCoro::Task<> refreshAll(bool bypassCache, bool forceAll) = 0;
    virtual QCoro::Task<> refreshHome(bool force) = 0;
    virtual QCoro::Task<> refreshPromotion() = 0;
    // The first node of a group to answer (none: none answered); the stored latency maps.
    virtual QCoro::Task<std::optional<int>> findFastestInGroup(QString group) = 0;
    virtual QCoro::Task<> loadPingMaps() = 0;
    // The tab frame's switch; the nodes page's open panel and rebuild.
    virtual QCoro::Task<> switchTab(int tab) = 0;
    virtual void openNodesPanel(int panel) = 0;
    virtual void notifyNodesPage() = 0;
    // The nodes page's controller made, at the home page's start; the plans page's, whose start
    // loads the plans, at the home controller's.
    virtual void prepareNodesPage() = 0;
    virtual void preloadPlans() = 0;
    // The home-side order-status poll of a checkout.
    virtual void cancelOrderStatusTimer() = 0;
    // The tray's proxy items reach `home` from its start to its close.
    virtual void listenToTray(HomeController& home) = 0;
    virtual void stopListeningToTray(HomeController& home) = 0;
};

// The home tab's controller: the tab's two shared animations, the notice ticker, the periodic
// refresh, the start with the first open and the tour, and the handlers of resume and focus. It
// shows and writes the app-wide flags and hands the presses to the app-wide connection; both are
// the start-up's and outlive it.
class HomeController : public kivo::Controller {
    Q_OBJECT
    // The app-wide flags the page shows.
    Q_PROPERTY(kivo::HomeFlags* flags READ flagsObject CONSTANT)
    // The subscription card's reset button reads it here.
    Q_PROPERTY(bool isOrdering READ isOrdering NOTIFY isOrderingChanged)
    // Busy icons turn by spinValue × 2π; the bell turns by shakeAnimation (turns).
    Q_PROPERTY(qreal spinValue READ spinValue NOTIFY spinValueChanged)
    Q_PROPERTY(qreal shakeAnimation READ shakeAnimation NOTIFY shakeAnimationChanged)
    // The traffic-reset sheet's coupon field and the message its validation left under it.
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged)
    Q_PROPERTY(QString couponError READ couponError NOTIFY couponErrorChanged)
    // A pull-to-refresh runs: its indicator stays until the handler has finished.
    Q_PROPERTY(bool pullRefreshing READ pullRefreshing NOTIFY pullRefreshingChanged)
public:
    struct Targets {
        QPointer<AppController> app;
        QPointer<CoreService> core;
        QPointer<ServerController> servers;
        QPointer<UserController> user;
        QPointer<SubscribeController> subscribe;
        QPointer<NoticeController> notices;
        // The backend's address and the router of the notices page (none: a host without them).
        QPointer<ApiClient> api = {};
        QPointer<Router> router = {};
    };
    // The flows it shares with other pages, one each for the client, and what it asks of the rest.
    struct Services {
        HomeWork& work;
        Invitations& invitations;
        TrafficResetOrders& resetOrders;
        SupportChat& supportChat;
    };

    static constexpr std::chrono::milliseconds kAutoRefreshInterval{60'000};
    static constexpr std::chrono::milliseconds kNoticeTickerInterval{5'000};
    static constexpr std::chrono::milliseconds kStartPhase{6'000};
    static constexpr std::chrono::milliseconds kTourDelay{100};
    static constexpr std::chrono::milliseconds kAnimationPeriod{2'000};

    // The flags' lastRefreshMs becomes the stored HOME_REFRESH_TIME (the store is open by now).
    HomeController(QObject* page, Targets targets, HomeFlags& flags, Connection& connection, Services services,
                   QObject* parent = nullptr);
    ~HomeController() override;

    HomeFlags& flags() { return flags_; }
    HomeFlags* flagsObject() { return &flags_; }
    bool isOrdering() const { return flags_.isOrdering(); }
    Connection& connection() { return connection_; }
    QObject* page() const { return page_; }

    // Registered: the start runs (not awaited). Removed: the close.
    void onStart() override;
    void onClose() override;
    QCoro::Task<> onInit();
    QCoro::Task<> restoreSavedModes();
    // The start ran to its end (tests).
    bool started() const { return started_; }

    void startAutoRefreshTimer();
    Q_INVOKABLE void advanceNoticeTicker();
    Q_INVOKABLE void endStartupPhase() { flags_.setIsStarting(false); }
    // Stores IS_FIRST_OPEN = false.
    QCoro::Task<> clearFirstOpenFlag();
    QTimer* autoRefreshTimer() const { return autoRefreshTimer_; }
    QTimer* noticeTickerTimer() const { return noticeTickerTimer_; }

    qreal spinValue() const;
    qreal shakeAnimation() const;
    QVariantAnimation* spinController() const { return spin_; }
    QVariantAnimation* shakeController() const { return shake_; }
    // The page's disposal stops and releases the animations.
    Q_INVOKABLE void releaseAnimations();

    // HH:MM:SS, the hours not wrapped at a day.
    Q_INVOKABLE static QString formatConnectedTime(qint64 seconds);
    // The home tour: its nine steps ({order, anchor, text}) and the overlay button's text.
    Q_INVOKABLE static QVariantList homeTourSteps();
    Q_INVOKABLE static QString homeTourButtonText(int order);

    // The tab frame's lifecycle observer and window listener: the quick home refresh, then the
    // promotion refresh, neither awaited, failures ignored.
    Q_INVOKABLE void onAppLifecycleChanged(Qt::ApplicationState state);
    Q_INVOKABLE void onWindowFocus();
    // The home page's own lifecycle observer: the connected seconds from connectStartMs, then the
    // newest-notice popup.
    Q_INVOKABLE void onAppResumed(Qt::ApplicationState state);

    // The connection, for QML and the tray (each started, not awaited).
    Q_INVOKABLE void onConnectPressed();
    Q_INVOKABLE void toggleConnection();
    Q_INVOKABLE void switchProxyMode(bool rule);
    Q_INVOKABLE void switchTunMode(bool tun);
    Q_INVOKABLE void onGlobalModeChosen() { switchProxyMode(false); }
    Q_INVOKABLE void onRuleModeChosen() { switchProxyMode(true); }
    Q_INVOKABLE void onTunModeChosen() { switchTunMode(true); }
    Q_INVOKABLE void onSystemProxyModeChosen() { switchTunMode(false); }
    // The TUN warning dialog, opened by the home page (dialogRequested "tunWarning").
    Q_INVOKABLE void showTunWarningDialog();
    Q_INVOKABLE void onTunWarningContinue();
    Q_INVOKABLE void selectNode(int groupIndex, int nodeIndex);
    Q_INVOKABLE void onTrayProxyItemClicked(const QString& key);
    Q_INVOKABLE void onTrayServerSelected(int groupIndex, int nodeIndex);
    Q_INVOKABLE void onTrayGlobalModeSelected();
    Q_INVOKABLE void onTrayRuleModeSelected();

    // ---- the home tab's presses (HomePageActions.cpp)

    // The pull-to-refresh and the header's refresh button (nothing while a refresh runs): a full
    // refresh at least 60 s after the last one, else "refresh_too_frequently".
    Q_INVOKABLE void onHomeRefreshTapped();
    Q_INVOKABLE void onSubscriptionRefreshTapped();
    QCoro::Task<> manualRefresh();
    // The node card: its press opens the nodes tab unless a switch, a node test or the start phase
    // runs; its pointer box opens the selected group's panel there (group 0 opens panel 1).
    Q_INVOKABLE void onSelectNodeTapped();
    Q_INVOKABLE void onNodeCardTapped();
    QCoro::Task<> nodeCardTapped();
    // The header.
    Q_INVOKABLE void onInviteTapped();
    QCoro::Task<> inviteTapped();
    Q_INVOKABLE void openSupportChat();
    Q_INVOKABLE void openNoticesPage() { navigateToNotices(); }
    // Opens "/notification" unless it is on top already.
    Q_INVOKABLE void navigateToNotices();
    // The promotion button: the entry of that web language ("zh" or "en", PromotionView.webLanguage).
    Q_INVOKABLE void openPromotionLink(const QString& webLanguage);
    QCoro::Task<> promotionLink(QString webLanguage);
    // Where the sign-in token may go: the backend's, the web panel's and the official site's hosts.
    QStringList promotionTrustedHosts() const;
    // The subscription card's buttons.
    Q_INVOKABLE void onResetDataPressed();
    Q_INVOKABLE void onPlansPressed();
    // The reset sheet: the buy button, and what the order flow asks of the sheet.
    Q_INVOKABLE void onBuyResetPressed();
    Q_INVOKABLE bool validateResetForm();
    Q_INVOKABLE void closeResetSheet() { emit resetSheetCloseRequested(); }
    // The TUN warning's "never_show_again": stores NEVER_SHOW_TUN_WARN, then the switch as the
    // warning's continue starts it.
    Q_INVOKABLE void onTunWarningNeverShowAgain();
    // The connection's invite dialog.
    Q_INVOKABLE void showInviteDialog();
    // The home page has started: it follows the app's lifecycle (onAppResumed) and the nodes page
    // controller is found (and so created). Its disposal stops following and releases the
    // animations.
    Q_INVOKABLE void onPageStarted();
    Q_INVOKABLE void onPageDisposed();
    // An installed asset ("images/placeholder.png") as a file URL.
    Q_INVOKABLE static QUrl assetUrl(const QString& relativePath);

    QString couponText() const { return couponText_; }
    void setCouponText(const QString& text);
    QString couponError() const { return couponError_; }
    bool pullRefreshing() const { return pullRefreshing_; }

signals:
    void spinValueChanged();
    void shakeAnimationChanged();
    // "tunWarning", "noData", "tunConnectFailed" or "invite": the page opens that dialog.
    void dialogRequested(const QString& dialog);
    // The home tour is due: the page starts its tour group "default" (a failure is ignored).
    void homeTourRequested();
    // The subscription card's reset button and the no-data dialog open the reset sheet; the order
    // flow closes it.
    void resetSheetRequested();
    void resetSheetCloseRequested();
    void couponTextChanged();
    void couponErrorChanged();
    void pullRefreshingChanged();
    void isOrderingChanged();
    // On resume: the newest notice may be due as a popup (the notices' check is the root's to run).
    void noticePopupDue();

private:
    void startAnimations();
    void startHomeTour();
    bool alive() const { return !closed_; }

    QPointer<QObject> page_;
    Targets t_;
    HomeFlags& flags_;
    Connection& connection_;
    Services s_;
    ProxyRegistryHelper registryHelper_;
    QPointer<QVariantAnimation> spin_;
    QPointer<QVariantAnimation> shake_;
    QPointer<QTimer> autoRefreshTimer_;
    QPointer<QTimer> noticeTickerTimer_;
    bool closed_ = false;
    bool started_ = false;
    QString couponText_;
    QString couponError_;
    bool pullRefreshing_ = false;
    QMetaObject::Connection lifecycle_;
};

// The home page's start: the composition root makes it with the home's services and hands the home
// tab its controller from it (PageControllers). Each controller it makes goes out in `began`: the
// root registers it by name, which runs its start (the sign-out removes it, which runs its close).
class HomeStart : public QObject {
    Q_OBJECT
public:
    // Each controller it starts shows `flags` and presses through `connection`, the app-wide ones.
    HomeStart(HomeController::Services services, HomeController::Targets targets, HomeFlags& flags,
              Connection& connection, QObject* parent = nullptr)
        : QObject(parent)
        , services_(services)
        , targets_(std::move(targets))
        , flags_(flags)
        , connection_(connection) {}
    kivo::HomeController* begin(QObject* page);
    kivo::HomeController* current() const;
    const HomeController::Services& services() const { return services_; }

signals:
    void began(kivo::HomeController* home);

private:
    HomeController::Services services_;
    HomeController::Targets targets_;
    HomeFlags& flags_;
    Connection& connection_;
    QPointer<HomeController> current_;
};

// Answers as a home with nothing around it: no refreshes, no nodes, no tray (a page host without
// the composition root).
class IdleHomeWork : public HomeWork {
public:
    QCoro::Task<> refreshAll(bool, bool) override;
    QCoro::Task<> refreshHome(bool) override;
    QCoro::Task<> refreshPromotion() override;
    QCoro::Task<std::optional<int>> findFastestInGroup(QString) override;
    QCoro::Task<> loadPingMaps() override;
    QCoro::Task<> switchTab(int) override;
    void openNodesPanel(int) override {}
    void notifyNodesPage() override {}
    void prepareNodesPage() override {}
    void preloadPlans() override {}
    void cancelOrderStatusTimer() override {}
    void listenToTray(HomeController&) override {}
    void stopListeningToTray(HomeController&) override {}
};

} // namespace kivo
