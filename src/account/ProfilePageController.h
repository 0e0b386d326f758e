#pragma once

// The profile tab's controller: the profile refresh with its traffic and banned checks, the manual
// refresh at most once a minute, the four web-panel shortcuts (one at a time), the support chat,
// the about links and the sign-out.

#include "data/AppController.h"
#include "data/Controller.h"
#include "data/RecordControllers.h"
#include "shell/kit/OpenUrl.h"
#include "shell/kit/SupportChat.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

class ApiClient;
class Connection;
class HomeFlags;
class SessionService;
struct InstallSettings;

// The installation's addresses the tab opens.
struct ProfileLinks {
    QString officialSite; // scheme and host
    QString twitterUrl;
    QString supportChatUrl;
    QString supportChatWebsiteId;
    static ProfileLinks from(const InstallSettings& settings);
};

// The panel link for `redirect` ("/invite", "/order", "/ticket", "/profile"): the backend's one-time
// link moved to the panel host ("user." + the official site's host). Also kept in
// UserController.lastQuickLoginUrl. None on any failure. The link is a sign-in: it is never logged.
QCoro::Task<std::optional<QString>>
resolveQuickLoginUrl(UserController& user, QString redirect,
                     std::function<QCoro::Task<QString>()> officialWebsite, QString configuredSite);

// The support chat, with the signed-in user's e-mail and without any user data.
QString supportChatAddress(const ProfileLinks& links, const UserController* user);
QString guestSupportChatAddress(const ProfileLinks& links);

class ProfilePageController : public Controller {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isFirstLoad READ isFirstLoad NOTIFY rebuilt)
    Q_PROPERTY(bool isOpeningInvite READ isOpeningInvite NOTIFY shortcutsChanged)
    Q_PROPERTY(bool isOpeningOrders READ isOpeningOrders NOTIFY shortcutsChanged)
    Q_PROPERTY(bool isOpeningTickets READ isOpeningTickets NOTIFY shortcutsChanged)
    Q_PROPERTY(bool isOpeningProfile READ isOpeningProfile NOTIFY shortcutsChanged)
    // Display-ready texts of the account and content sections.
    Q_PROPERTY(QString emailText READ emailText NOTIFY rebuilt)
    Q_PROPERTY(QString planText READ planText NOTIFY rebuilt)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY rebuilt)
    Q_PROPERTY(QString commissionText READ commissionText NOTIFY rebuilt)
    Q_PROPERTY(bool hasTelegramGroup READ hasTelegramGroup NOTIFY rebuilt)
    // The app-wide signedOut: the logout control spins while a sign-out runs.
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged)
public:
    static constexpr qint64 kManualRefreshIntervalMs = 60'000;
    static constexpr std::chrono::milliseconds kFirstLoadPause{1000};

    struct Targets {
        QPointer<UserController> user;
        QPointer<AppController> app;
        QPointer<SubscribeController> subscribe;
        QPointer<OpenUrl> openUrl;
        ProfileLinks links;
        // The support chat row (none: the row does nothing).
        QPointer<SupportChat> supportChat;
        // The app-wide flags, whose traffic flag a refresh sets (none: not set).
        QPointer<HomeFlags> home;
        // The client that finds the official site (the share data's download page, else the
        // configured site) for the panel links.
        ApiClient& api;
    };

    // The sign-out runs the logout and a banned account's sign-out; the connection is the one the
    // traffic and banned checks disconnect.
    ProfilePageController(Targets targets, SessionService& session, Connection& connection,
                          QObject* parent = nullptr);

    bool isLoading() const { return isLoading_; }
    bool isFirstLoad() const { return isFirstLoad_; }
    qint64 lastManualRefreshMs() const { return lastManualRefreshMs_; }
    bool isOpeningInvite() const { return opening_ == QLatin1String("/invite"); }
    bool isOpeningOrders() const { return opening_ == QLatin1String("/order"); }
    bool isOpeningTickets() const { return opening_ == QLatin1String("/ticket"); }
    bool isOpeningProfile() const { return opening_ == QLatin1String("/profile"); }
    QString emailText() const;
    QString planText() const;
    QString balanceText() const;
    QString commissionText() const;
    bool hasTelegramGroup() const;
    bool signedOut() const;

    void onStart() override;
    QCoro::Task<> loadProfileOnOpen();
    // The user info and the configuration (forced or cache-first), the traffic and banned checks.
    // Never throws.
    QCoro::Task<> refreshProfile(bool force);
    // The header's refresh and pull-to-refresh: at most once per 60 s.
    QCoro::Task<> manualRefreshProfile();
    // One shortcut row: nothing while any shortcut resolves.
    QCoro::Task<> openPanelShortcut(QString redirect);
    QCoro::Task<> signOut(QVariantMap arguments);

    // The page's actions.
    Q_INVOKABLE void onRefreshTapped();
    Q_INVOKABLE void onPulledToRefresh();
    Q_INVOKABLE void onShortcutTapped(const QString& redirect);
    Q_INVOKABLE void onLogoutTapped();
    Q_INVOKABLE void openSupportChat();
    // "terms_of_use", "privacy_policy", "official_website", "twitter", "telegram_group".
    Q_INVOKABLE void openAboutLink(const QString& row);

signals:
    void isLoadingChanged();
    void shortcutsChanged();
    void rebuilt();
    void signedOutChanged();

private:
    void setIsLoading(bool v);
    void setOpening(QString redirect);

    Targets t_;
    SessionService& session_;
    Connection& connection_;
    bool isLoading_ = true;
    bool isFirstLoad_ = true;
    qint64 lastManualRefreshMs_ = 0;
    QString opening_; // the shortcut resolving its link, empty when none
};

} // namespace kivo
