/*
 * Opens outside links and keeps the state of the dialog shown when a link fails. openExternalUrl
 * trims and parses the address and accepts only http or https with a host, then hands it to
 * UrlLauncher. On a rejected address, a launcher error or a thrown exception it logs one line and
 * starts showOpenUrlFailedDialog without awaiting it. That coroutine stores the address, starts a
 * new session and parks its handle until closeDialog, which resumes every parked caller from the
 * event loop. copyLinkToClipboard takes the address and session before its delay and writes its
 * status only if that same session is still open.
 */
#include "shell/kit/OpenUrl.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "platform/Clipboard.h"
#include "shell/Translations.h"
#include "shell/kit/Messages.h"

#include <QTimer>
#include <QUrl>

namespace kivo {
namespace {
// Where a URL led, without its path, query or user part: enough to find the failing link in a log,
// never its tokens.
QString describeForLog(const QUrl& url) {
    if (!url.isValid()) return QStringLiteral("(无法解析)");
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("(无协议)") : url.scheme();
    return url.host().isEmpty() ? scheme + QLatin1Char(':') : scheme + QStringLiteral("://") + url.host();
}
} // namespace

QCoro::Task<OpenUrlOutcome> OpenUrl::openExternalUrl(QString url, LaunchMode mode) {
    // Dropping surrounding whitespace first means an address of only spaces returns Ignored, with
    // no log and no dialog.
    url = url.trimmed();
    if (url.isEmpty()) co_return OpenUrlOutcome::Ignored;
    try {
        // StrictMode reports malformed input as invalid instead of correcting it, so such input
        // takes the parse-error branch.
        const QUrl parsed(url, QUrl::StrictMode);
        // Lower-cased so the scheme test does not depend on letter case.
        const QString scheme = parsed.scheme().toLower();
        QString error;
        if (!parsed.isValid()) {
            error = QStringLiteral("无法解析");
        } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            error = QStringLiteral("不支持的协议");
        } else if (parsed.host().isEmpty()) {
            error = QStringLiteral("缺少主机");
        } else {
            // Launched and Declined return at once, with no log and no dialog. Only Error falls
            // through to the shared failure path below.
            switch (UrlLauncher::get().launch(parsed, mode)) {
            case LaunchResult::Launched:
                co_return OpenUrlOutcome::Launched;
            case LaunchResult::Declined:
                co_return OpenUrlOutcome::Declined;
            case LaunchResult::Error:
                error = QStringLiteral("系统无法打开");
                break;
            }
        }
        // Reached for each validation error and for a launcher error. describeForLog keeps the
        // path, query and user part out of the log.
        logError(QStringLiteral("打开链接失败: %1 (%2)").arg(error, describeForLog(parsed)), lcShell());
    } catch (const std::exception& e) {
        // A throw skips the log line above, and the exception's message is logged instead.
        logError(QStringLiteral("打开链接失败: %1").arg(QString::fromUtf8(e.what())), lcShell());
    }
    // Spawned, not awaited, so the caller gets Failed at once while the dialog stays open. The
    // trimmed address is the one the user can copy.
    spawn(showOpenUrlFailedDialog(url), QStringLiteral("showOpenUrlFailedDialog"));
    co_return OpenUrlOutcome::Failed;
}

void OpenUrl::open(const QVariant& url, bool externalApplication) {
    // An invalid or null QVariant becomes an empty string, which openExternalUrl answers with
    // Ignored.
    const QString text = url.isValid() && !url.isNull() ? url.toString() : QString();
    spawn(openExternalUrl(text, externalApplication ? LaunchMode::ExternalApplication
                                                    : LaunchMode::PlatformDefault),
          QStringLiteral("openExternalUrl"));
}

void OpenUrl::attachDialog(QObject* dialog) {
    // dialog_ is a QPointer, so once the dialog is destroyed hasDialog turns false and
    // showOpenUrlFailedDialog returns at once.
    dialog_ = dialog;
}

void OpenUrl::setStatus(const QString& text, QColor color) {
    statusText_ = text;
    statusColor_ = color;
    emit statusChanged();
}

QCoro::Task<> OpenUrl::showOpenUrlFailedDialog(QString url) {
    // Without a registered dialog, nothing is shown and nothing waits.
    if (!dialog_) co_return;
    url_ = std::move(url);
    // A new session starts even when the dialog is already open, so a copy started for the
    // previous address drops its status.
    ++session_;
    setStatus(QString(), QColor::fromRgba(kMessageGreen));
    // dialogOpenChanged fires only on the change from closed to open. A second failure while the
    // dialog is open only swaps url_.
    if (!dialogOpen_) {
        dialogOpen_ = true;
        emit dialogOpenChanged();
    }
    // A later failure replaces the address in the one open dialog; every caller returns on its close.
    struct UntilClosed {
        OpenUrl* service;
        // If the dialog has already closed, the coroutine finishes here without suspending.
        bool await_ready() const noexcept { return !service->dialogOpen_; }
        // The handle stays in closeWaiters_ until closeDialog takes the list; only that resumes
        // it.
        void await_suspend(std::coroutine_handle<> waiter) { service->closeWaiters_.append(waiter); }
        void await_resume() const noexcept {}
    };
    co_await UntilClosed{this};
}

QCoro::Task<> OpenUrl::copyLinkToClipboard() {
    // Taken before the delay, so the copied address is the one shown when the button was pressed,
    // even if a newer failure replaces url_ meanwhile.
    const quint64 session = session_;
    const QString url = url_;
    setStatus(QString(), statusColor_);
    co_await Clock::sleepFor(kCopyDelay);
    const bool copied = Clipboard::get().setText(url);
    // The clipboard is written either way. Only the status is dropped when the dialog closed or a
    // newer session began during the delay.
    if (!dialogOpen_ || session != session_) co_return;
    if (copied) {
        setStatus(translate(QStringLiteral("desktop_payment_copy_success")), QColor::fromRgba(kMessageGreen));
    } else {
        setStatus(translate(QStringLiteral("copy_failed")), QColor::fromRgba(kMessageRed));
    }
}

void OpenUrl::copyLink() {
    spawn(copyLinkToClipboard(), QStringLiteral("copyLinkToClipboard"));
}

void OpenUrl::closeDialog() {
    // A second close does nothing, so each waiter is resumed once.
    if (!dialogOpen_) return;
    dialogOpen_ = false;
    url_.clear();
    emit dialogOpenChanged();
    emit dialogClosed();
    // Resumed from the event loop, not from inside whatever pressed the button.
    const auto waiters = std::exchange(closeWaiters_, {});
    if (!waiters.isEmpty()) {
        QTimer::singleShot(0, this, [waiters] {
            for (auto waiter : waiters)
                waiter.resume();
        });
    }
}

} // namespace kivo
