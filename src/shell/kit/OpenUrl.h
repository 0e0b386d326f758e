#pragma once

#include "platform/UrlLauncher.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <coroutine>


namespace kivo {

// What openExternalUrl did: nothing (no address), handed it over, the platform declined it
// quietly, or it failed and the failure dialog was offered.
enum class OpenUrlOutcome { Ignored, Launched, Declined, Failed };

// Link opening: openExternalUrl, and the state of its failure dialog. The dialog itself is
// OpenUrlFailedDialog.qml, which registers here. The address is kept here and never handed to
// QML, so it cannot be shown.
class OpenUrl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogOpenChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusChanged)
public:
    static constexpr std::chrono::milliseconds kCopyDelay{200};

    using QObject::QObject;

    // Opens an outside address in the user's browser. Only http and https addresses are opened
    // (many come from the backend); anything else, and anything that does not parse, counts as an
    // error. An error is one log line naming the scheme and host only (links carry sign-in tokens)
    // and the failure dialog, which lets the user copy the address. Never fails towards the caller.
    QCoro::Task<OpenUrlOutcome> openExternalUrl(QString url, LaunchMode mode = LaunchMode::PlatformDefault);
    // openExternalUrl, started and not awaited.
    Q_INVOKABLE void open(const QVariant& url, bool externalApplication = false);

    bool dialogOpen() const { return dialogOpen_; }
    QString statusText() const { return statusText_; }
    QColor statusColor() const { return statusColor_; }

    // Opens the dialog for the address and completes when it closes; without a dialog in the
    // window it completes at once.
    QCoro::Task<> showOpenUrlFailedDialog(QString url);
    // The dialog's copy action: status empty, 200 ms, then the address on the clipboard and the
    // outcome in the status line.
    QCoro::Task<> copyLinkToClipboard();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void attachDialog(QObject* dialog);
    bool hasDialog() const { return !dialog_.isNull(); }

signals:
    void dialogOpenChanged();
    void statusChanged();
    void dialogClosed();

private:
    void setStatus(const QString& text, QColor color);

    QPointer<QObject> dialog_;
    QList<std::coroutine_handle<>> closeWaiters_;
    bool dialogOpen_ = false;
    quint64 session_ = 0; // one per opening, so a late copy does not write into a newer dialog
    QString url_;
    QString statusText_;
    QColor statusColor_;
};

} // namespace kivo
