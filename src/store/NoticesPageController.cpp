/*
 * Runs the notification page. It loads notices and read ids through NoticeController, keeps
 * AppController's unread count, marks notices read in the stored NOTICE_READ_ID_LIST, and builds
 * the panel maps QML reads. onStart starts a forced load; after kFirstLoadPause the skeleton gives
 * way to the panels. Later refreshes load only when forced or once 12 hours have passed since
 * NOTICE_REFRESH_TIME. Each coroutine holds a QPointer to its object and stops if that object is
 * destroyed across an await.
 */
#include "store/NoticesPageController.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "shell/Translations.h"
#include "shell/kit/OpenUrl.h"
#include "store/NoticeTexts.h"

#include <QVariantMap>
#include <algorithm>

namespace kivo {

namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
} // namespace

QCoro::Task<> markNoticesRead(NoticeController& notices, qint64 id) {
    QPointer<NoticeController> controller(&notices);
    Json stored = co_await getJsonListPreference(pref::NOTICE_READ_ID_LIST);
    // The controller may be gone once the read returns; then nothing is written.
    if (!controller) co_return;
    auto storedHas = [&stored](qint64 value) {
        return std::any_of(stored.begin(), stored.end(), [value](const Json& e) {
            return e.is_number_integer() && e.get<qint64>() == value;
        });
    };
    QList<qint64> ids;
    for (const NoticeInfo& n : controller->notices())
        ids << n.id;

    if (id != -1) {
        // Returning here skips the write and leaves the controller's read ids and unread list
        // untouched.
        if (!ids.contains(id) || storedHas(id)) co_return;
        stored.push_back(id);
    } else {
        // For stored [3, 5] and current ids [5, 7], the list becomes [3, 5, 5, 7], then [3, 5, 7];
        // first occurrences keep their order.
        for (qint64 each : ids)
            stored.push_back(each);
        Json distinct = Json::array();
        for (const Json& e : stored) {
            if (std::find(distinct.begin(), distinct.end(), e) == distinct.end()) distinct.push_back(e);
        }
        stored = std::move(distinct);
    }
    const bool written = co_await setJsonListPreference(pref::NOTICE_READ_ID_LIST, stored);
    if (!controller) co_return;
    if (!written) {
        logError(lcData()) << "已读公告列表保存失败";
        co_return;
    }
    // Non-integer entries are skipped when the stored list becomes the controller's read ids.
    QList<qint64> read;
    for (const Json& e : stored) {
        if (e.is_number_integer()) read << e.get<qint64>();
    }
    controller->setReadNoticeIds(read);
    // Unread notices are recomputed with the controller's own rule after the read ids change.
    std::vector<NoticeInfo> unread;
    for (const NoticeInfo& n : controller->notices()) {
        if (controller->isNoticeUnread(n)) unread.push_back(n);
    }
    controller->setUnreadNotices(std::move(unread));
}

NoticesPageController::NoticesPageController(Targets targets, QObject* parent)
    : Controller(parent)
    , t_(std::move(targets)) {
    // The titles follow the read ids and the server's translations.
    if (t_.notices)
        connect(t_.notices, &NoticeController::readNoticeIdsChanged, this, &NoticesPageController::rebuilt);
    if (t_.app)
        connect(t_.app, &AppController::customTranslationsChanged, this, &NoticesPageController::rebuilt);
}

void NoticesPageController::onStart() {
    home_ = t_.home;
    spawn(loadNoticesOnOpen(), QStringLiteral("loadNoticesOnOpen"));
}

QCoro::Task<> NoticesPageController::loadNoticesOnOpen() {
    QPointer<NoticesPageController> self(this);
    co_await refreshNoticesPage(false, true);
    if (!self) co_return;
    // The skeleton stays up for kFirstLoadPause after the first load returns; then isFirstLoad
    // clears and the panels are rebuilt.
    co_await Clock::sleepFor(kFirstLoadPause);
    if (!self) co_return;
    setIsLoading(false);
    isFirstLoad_ = false;
    notifyBuilders();
}

QCoro::Task<> NoticesPageController::loadNoticeList(bool bypassCache, bool readIds) {
    QPointer<NoticesPageController> self(this);
    QPointer<NoticeController> notices = t_.notices;
    if (!notices) co_return;
    if (readIds) {
        // Read ids load before the notices, so countUnreadNotices sees both.
        co_await notices->loadNoticeReadIds();
        if (!self || !notices) co_return;
    }
    co_await notices->loadNotices(bypassCache);
    if (!self || !notices) co_return;
    countUnreadNotices();
    notices_ = notices->notices();
    // Each reload closes every panel and sizes expanded_ to match the new list.
    expanded_ = QList<bool>(qsizetype(notices_.size()), false);
    notifyBuilders();
    // The stamp is written only once the load has returned; an exception earlier skips it.
    co_await setPreference(pref::NOTICE_REFRESH_TIME, Clock::nowMs());
}

QCoro::Task<> NoticesPageController::refreshNoticesPage(bool bypassCache, bool force) {
    QPointer<NoticesPageController> self(this);
    setIsLoading(true);
    try {
        // Translations are spawned, not awaited, so they load alongside the notices.
        if (t_.app) spawn(t_.app->loadCustomTranslations(), QStringLiteral("loadCustomTranslations"));
        // When not forced, the gate is 43200 s, which is 12 hours. Within it nothing loads, but
        // isLoading still goes true and back.
        if (force)
            co_await loadNoticeList(bypassCache, true);
        else if (RefreshScheduler::isDue(pref::NOTICE_REFRESH_TIME, kPageWindowSecs))
            co_await loadNoticeList(bypassCache, false);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("公告页刷新失败: ") + what(e), lcData());
    }
    // isLoading clears after success or a caught exception alike, as long as the controller still
    // exists.
    if (self) setIsLoading(false);
}

void NoticesPageController::countUnreadNotices() {
    if (!t_.app || !t_.notices) return;
    t_.app->setUnreadNoticeCount(0);
    int count = 0;
    for (const NoticeInfo& n : t_.notices->notices()) {
        // For notices 1, 2 and 3 with read ids {2}, the count is 2.
        if (!t_.notices->readNoticeIds().contains(n.id)) ++count;
    }
    t_.app->setUnreadNoticeCount(count);
}

QCoro::Task<> NoticesPageController::markNoticeReadOnPage(qint64 id) {
    QPointer<NoticesPageController> self(this);
    try {
        if (t_.notices) co_await markNoticesRead(*t_.notices, id);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("公告标为已读失败: ") + what(e), lcData());
    }
    if (!self) co_return;
    countUnreadNotices();
    // The count is redone even when the marking threw; the home ticker resets only once nothing is
    // unread.
    if (t_.app && t_.app->unreadNoticeCount() == 0 && home_) home_->setNoticeIndex(0);
    notifyBuilders();
}

QCoro::Task<> NoticesPageController::manualRefreshNotices() {
    QPointer<NoticesPageController> self(this);
    // lastManualRefreshMs_ starts at 0, so the first pull passes. If the last pull was at 100000
    // ms and now is 130000 ms, 30 s is under 60 s, so only the error shows.
    const double elapsed = double(Clock::nowMs() - lastManualRefreshMs_) / 1000.0;
    if (elapsed >= double(kPullIntervalMs) / 1000.0) {
        co_await refreshNoticesPage(true, true);
        if (!self) co_return;
        showSuccess(translate(QStringLiteral("refresh_success")));
        // The stamp is taken when the refresh ends, not when it starts.
        lastManualRefreshMs_ = Clock::nowMs();
    } else {
        showError(translate(QStringLiteral("refresh_too_frequently")));
    }
}

void NoticesPageController::onNoticePanelToggled(int index, bool open) {
    // The index must fit both lists, which loadNoticeList keeps at the same length.
    if (index < 0 || index >= expanded_.size() || std::size_t(index) >= notices_.size()) return;
    expanded_[index] = open;
    const qint64 id = notices_[std::size_t(index)].id;
    // Opening or closing the panel of an unread notice marks it read; markNoticesRead ignores an
    // id that is already stored.
    if (t_.notices && !t_.notices->readNoticeIds().contains(id))
        spawn(markNoticeReadOnPage(id), QStringLiteral("markNoticeReadOnPage"));
    notifyBuilders();
}

void NoticesPageController::onMarkAllReadTapped() {
    spawn(markNoticeReadOnPage(-1), QStringLiteral("markNoticeReadOnPage"));
    // Shown at once, before the marking has finished.
    showSuccess(translate(QStringLiteral("read_all_success")));
}

void NoticesPageController::onPulledToRefresh() {
    spawn(manualRefreshNotices(), QStringLiteral("manualRefreshNotices"));
}

void NoticesPageController::openNoticeLink(const QString& url) {
    if (url.isEmpty() || !t_.openUrl) return;
    spawn(t_.openUrl->openExternalUrl(url), QStringLiteral("openNoticeLink"));
}

QVariantList NoticesPageController::panels() const {
    const Json map = t_.app ? t_.app->customTranslations() : Json::object();
    const QString language = t_.translations ? t_.translations->firstPreferredLanguageCode() : QString();
    QVariantList out;
    for (std::size_t i = 0; i < notices_.size(); ++i) {
        const NoticeInfo& n = notices_[i];
        // Without a notice controller, every notice shows as unread.
        const bool unread = !t_.notices || !t_.notices->readNoticeIds().contains(n.id);
        out << QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("id"), n.id},
            {QStringLiteral("title"), noticeText(n, "title", map, language)},
            {QStringLiteral("date"), noticeDateText(n.created_at)},
            {QStringLiteral("body"), safeNoticeHtml(noticeText(n, "content", map, language))},
            {QStringLiteral("unread"), unread},
            {QStringLiteral("titleWeight"), unread ? 700 : 600},
            {QStringLiteral("expanded"), i < std::size_t(expanded_.size()) && expanded_[qsizetype(i)]}};
    }
    return out;
}

void NoticesPageController::setIsLoading(bool v) {
    // Emits only on a real change, so repeated calls with the same value stay silent.
    if (isLoading_ == v) return;
    isLoading_ = v;
    emit isLoadingChanged();
}

} // namespace kivo
