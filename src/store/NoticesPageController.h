#pragma once

// The notification page's controller: the page refresh with its 12-hour gate and the unread count,
// the marking of notices as read (one by opening its panel, or all at once), the notice links and
// the page's pull-to-refresh.

#include "data/AppController.h"
#include "data/Controller.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "shell/Translations.h"
#include "shell/kit/OpenUrl.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <chrono>
#include <vector>

namespace kivo {

// Adds `id` (-1: every current notice) to NOTICE_READ_ID_LIST, each id once; then the controller's
// read ids and unread notices follow the stored list. An id that is not among the current notices
// adds nothing. A store write that fails leaves the read list as it was. Throws when the stored list
// cannot be read.
QCoro::Task<> markNoticesRead(NoticeController& notices, qint64 id);

class NoticesPageController : public Controller {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The page's rebuilds (notifyBuilders): the skeleton until the first load ends, then the panels.
    Q_PROPERTY(bool isFirstLoad READ isFirstLoad NOTIFY rebuilt)
    // One map per listed notice: index, id, title, date, body (safe HTML), unread, titleWeight
    // (700 unread, 600 read), expanded.
    Q_PROPERTY(QVariantList panels READ panels NOTIFY rebuilt)
public:
    static constexpr qint64 kPageWindowSecs = 43200;
    static constexpr qint64 kPullIntervalMs = 60'000;
    static constexpr std::chrono::milliseconds kFirstLoadPause{1000};

    struct Targets {
        QPointer<NoticeController> notices;
        QPointer<AppController> app;
        // The links' opener and the platform's language (none: no link opens; not Chinese).
        QPointer<OpenUrl> openUrl;
        QPointer<Translations> translations;
        // The app-wide flags, whose ticker the page resets (none: no ticker).
        QPointer<HomeFlags> home;
    };

    explicit NoticesPageController(Targets targets, QObject* parent = nullptr);

    bool isLoading() const { return isLoading_; }
    bool isFirstLoad() const { return isFirstLoad_; }
    const std::vector<NoticeInfo>& notices() const { return notices_; }
    const QList<bool>& expanded() const { return expanded_; }
    HomeFlags* home() const { return home_; }
    qint64 lastManualRefreshMs() const { return lastManualRefreshMs_; }
    QVariantList panels() const;

    // The start: the flags it was given, then loadNoticesOnOpen (not awaited).
    void onStart() override;
    QCoro::Task<> loadNoticesOnOpen();
    // Forced: the read ids, the notices (fetched when bypassCache), the count, the list, the stamp.
    // Not forced: the same without the read ids, only 12 hours after NOTICE_REFRESH_TIME. Never throws.
    QCoro::Task<> refreshNoticesPage(bool bypassCache, bool force = false);
    // AppController.unreadNoticeCount from the notices and the read ids.
    void countUnreadNotices();
    // markNoticesRead, the count, and the home ticker back to 0 when nothing is left unread.
    // Never throws.
    QCoro::Task<> markNoticeReadOnPage(qint64 id = -1);
    // Pull-to-refresh: a fetch at most once per 60 s.
    QCoro::Task<> manualRefreshNotices();

    // The page's actions.
    Q_INVOKABLE void onNoticePanelToggled(int index, bool open);
    Q_INVOKABLE void onMarkAllReadTapped();
    Q_INVOKABLE void onPulledToRefresh();
    Q_INVOKABLE void openNoticeLink(const QString& url);

signals:
    void isLoadingChanged();
    void rebuilt();

private:
    void setIsLoading(bool v);
    void notifyBuilders() { emit rebuilt(); }
    QCoro::Task<> loadNoticeList(bool bypassCache, bool readIds);

    Targets t_;
    bool isLoading_ = true;
    bool isFirstLoad_ = true;
    std::vector<NoticeInfo> notices_;
    QList<bool> expanded_;
    QPointer<HomeFlags> home_;
    qint64 lastManualRefreshMs_ = 0;
};

} // namespace kivo
