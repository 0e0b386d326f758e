/*
 * Keeps the open state of the start-up dialogs and lets coroutines wait on them: a show method
 * sets its flag, emits changed, then suspends until the matching close method emits its closed
 * signal. Without an attached host the awaited shows return at once. A close method emits its
 * closed signal only when the dialog was open, so a repeated close resumes no waiter twice.
 */
#include "shell/SplashDialogs.h"

#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"
#include "platform/UrlLauncher.h"
#include "shell/AppLifecycle.h"

#include <QCoroSignal>

namespace kivo {

SplashDialogs::SplashDialogs(AppLifecycle& lifecycle, QString officialSite, QObject* parent)
    : QObject(parent)
    , lifecycle_(lifecycle)
    , officialSite_(std::move(officialSite)) {}

void SplashDialogs::attachHost(QObject* host) {
    host_ = host;
}

// Emits changed only on a real flip, so setting a flag to its current value notifies no view.
void SplashDialogs::setOpen(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit changed();
}

QCoro::Task<> SplashDialogs::showTimeSyncAlert() {
    if (!hasHost()) co_return;
    setOpen(timeSyncAlertOpen_, true);
    co_await qCoro(this, &SplashDialogs::timeSyncAlertClosed);
}

void SplashDialogs::closeTimeSyncAlert() {
    if (!timeSyncAlertOpen_) return;
    setOpen(timeSyncAlertOpen_, false);
    // The flag is cleared before the signal, so a resumed waiter already sees the alert closed.
    emit timeSyncAlertClosed();
}

void SplashDialogs::showTermsDialog() {
    setOpen(termsDialogOpen_, true);
}

void SplashDialogs::acceptTerms() {
    spawn(setPreference(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE, true), QStringLiteral("保存同意条款"));
    setOpen(termsDialogOpen_, false);
}

void SplashDialogs::refuseTerms() {
    setOpen(termsDialogOpen_, false);
    lifecycle_.quitNow();
}

QCoro::Task<> SplashDialogs::showEmergencyNoticeDialog(QString text) {
    if (!hasHost()) co_return;
    emergencyNoticeText_ = std::move(text);
    // Text and flag are set together with one changed signal, emitted even when the notice was
    // already open, so a second call replaces the text shown.
    emergencyNoticeOpen_ = true;
    emit changed();
    co_await qCoro(this, &SplashDialogs::emergencyNoticeClosed);
}

void SplashDialogs::closeEmergencyNotice() {
    if (!emergencyNoticeOpen_) return;
    setOpen(emergencyNoticeOpen_, false);
    emit emergencyNoticeClosed();
}

void SplashDialogs::closeAll() {
    // The text is cleared first; the close calls then release a waiter only for a dialog that was
    // open.
    emergencyNoticeText_.clear();
    closeTimeSyncAlert();
    closeEmergencyNotice();
    setOpen(termsDialogOpen_, false);
}

QString SplashDialogs::termsText(int) const {
    auto text = [](const char* key) { return translate(QString::fromLatin1(key)).toHtmlEscaped(); };
    auto link = [&](const char* href, const char* key) {
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromLatin1(href), text(key));
    };
    return text("terms_and_privacy_policy_windows_content_1") + link("terms", "terms_of_use") +
           QLatin1Char(' ') + text("and") + QLatin1Char(' ') + link("privacy", "privacy_policy") +
           text("terms_and_privacy_policy_windows_content_2");
}

void SplashDialogs::openTermsLink(const QString& link) {
    QString page;
    if (link == QLatin1String("terms"))
        page = QStringLiteral("/terms_of_use.html");
    else if (link == QLatin1String("privacy"))
        page = QStringLiteral("/privacy_policy.html");
    else
        return;
    // The page path is appended to the site string unchanged, so the address is exactly
    // officialSite_ followed by the path.
    UrlLauncher::get().launch(QUrl(officialSite_ + page), LaunchMode::PlatformDefault);
}

} // namespace kivo
