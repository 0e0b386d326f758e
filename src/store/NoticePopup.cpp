/*
 * Decides when to show the newest notice in a popup and handles the popup's two answers. The QML
 * dialog registers itself through attachDialog. maybeShowNoticePopup then reads
 * SHOULD_SHOW_NOTICE, checks the notice controller and that nothing lies above the tab frame, sets
 * the text and opens the dialog, through the router when there is one. Either answer closes the
 * dialog and stores SHOULD_SHOW_NOTICE as false in the background.
 */
#include "store/NoticePopup.h"

#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/AppController.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "shell/Router.h"
#include "shell/Translations.h"
#include "store/NoticeTexts.h"

#include <QQuickItem>

namespace kivo {

namespace {
const QString kNoticesRoute = QStringLiteral("/notification");

// A free coroutine that holds nothing of the popup, so the preference write can finish even after
// the popup is gone.
QCoro::Task<> storeAnswered() {
    co_await setPreference(pref::SHOULD_SHOW_NOTICE, false);
}
} // namespace

NoticePopup::NoticePopup(Targets targets, QObject* parent)
    : QObject(parent)
    , t_(std::move(targets)) {}

bool NoticePopup::isOpen() const {
    return dialog_ && dialog_->property("visible").toBool();
}

bool NoticePopup::navigatorCanGoBack() const {
    if (t_.router && (t_.router->depth() > 1 || t_.router->overlayCount() > 0)) return true;
    // Any dialog or sheet of the window is an item of the window's overlay while it is open.
    const auto* overlay = dialog_ ? dialog_->property("parent").value<QQuickItem*>() : nullptr;
    // Without an attached dialog there is no overlay to inspect, so only the router's depth and
    // overlay count decide.
    if (!overlay) return false;
    const auto children = overlay->childItems();
    return std::any_of(children.begin(), children.end(),
                       [](const QQuickItem* item) { return item->isVisible(); });
}

QCoro::Task<> NoticePopup::maybeShowNoticePopup() {
    QPointer<NoticePopup> self(this);
    std::optional<bool> show;
    try {
        show = co_await getBoolPreference(pref::SHOULD_SHOW_NOTICE);
    } catch (const std::exception& e) {
        logInfo(QStringLiteral("公告弹窗检查失败: ") + QString::fromUtf8(e.what()), lcData());
        co_return;
    }
    // A missing preference counts as false; self stops the call if the popup was destroyed while
    // the read was pending.
    if (!self || !show.value_or(false)) co_return;
    if (!t_.notices || t_.notices->unreadNotices().empty() || t_.notices->notices().empty()) co_return;
    if (navigatorCanGoBack() || !dialog_) co_return;

    // The loader keeps the newest notice first.
    const NoticeInfo& notice = t_.notices->notices().front();
    const Json map = t_.app ? t_.app->customTranslations() : Json::object();
    const QString language = t_.translations ? t_.translations->firstPreferredLanguageCode() : QString();
    // The text is set and announced before the dialog opens, so it shows this notice and not an
    // earlier one.
    text_ = noticePopupText(noticeText(notice, "content", map, language));
    emit textChanged();
    if (t_.router)
        t_.router->showOverlay(dialog_);
    else
        QMetaObject::invokeMethod(dialog_, "open");
}

void NoticePopup::answered() {
    if (dialog_) QMetaObject::invokeMethod(dialog_, "close");
    spawn(storeAnswered(), QStringLiteral("SHOULD_SHOW_NOTICE"));
}

void NoticePopup::goNoticeCenter() {
    answered();
    // Pushing only when the page is not already current keeps a second notification page off the
    // stack.
    if (t_.router && t_.router->current() != kNoticesRoute) t_.router->push(kNoticesRoute);
}

void NoticePopup::confirm() {
    answered();
}

void NoticePopup::attachDialog(QObject* dialog) {
    dialog_ = dialog;
}

} // namespace kivo
