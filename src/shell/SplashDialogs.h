#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kivo {

class AppLifecycle;

// The start-up checks' three dialogs, shown over every page (the terms dialog stays up when the
// automatic sign-in has replaced the splash page): the clock-out-of-sync alert, the terms dialog
// and the emergency notice. Their views are TimeSyncAlert.qml, TermsDialog.qml and
// EmergencyNoticeDialog.qml, which register here; without them an awaited dialog completes at
// once, so the start-up never waits on a window that is not there.
class SplashDialogs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool timeSyncAlertOpen READ timeSyncAlertOpen NOTIFY changed)
    Q_PROPERTY(bool termsDialogOpen READ termsDialogOpen NOTIFY changed)
    Q_PROPERTY(bool emergencyNoticeOpen READ emergencyNoticeOpen NOTIFY changed)
    Q_PROPERTY(QString emergencyNoticeText READ emergencyNoticeText NOTIFY changed)
public:
    // Refusing the terms ends the process through `lifecycle`; the terms' links lead to pages of
    // `officialSite`.
    SplashDialogs(AppLifecycle& lifecycle, QString officialSite, QObject* parent = nullptr);

    bool timeSyncAlertOpen() const { return timeSyncAlertOpen_; }
    bool termsDialogOpen() const { return termsDialogOpen_; }
    bool emergencyNoticeOpen() const { return emergencyNoticeOpen_; }
    QString emergencyNoticeText() const { return emergencyNoticeText_; }

    // Completes when the alert is closed by its button.
    QCoro::Task<> showTimeSyncAlert();
    // Opens the terms dialog and returns at once.
    void showTermsDialog();
    // Shows the notice's text as it arrives (plain text); completes when the dialog closes.
    QCoro::Task<> showEmergencyNoticeDialog(QString text);

    Q_INVOKABLE void closeTimeSyncAlert();
    // Stores the consent (not awaited) and closes the dialog.
    Q_INVOKABLE void acceptTerms();
    // Closes the dialog and ends the process at once with exit code 0, the core left running.
    Q_INVOKABLE void refuseTerms();
    Q_INVOKABLE void closeEmergencyNotice();

    // The terms dialog's paragraph as rich text: the two links ("terms", "privacy") with every
    // translated text escaped.
    Q_INVOKABLE QString termsText(int revision = 0) const;
    // A tap on one of its links: the official site's page handed to the platform's launcher, the
    // result ignored.
    Q_INVOKABLE void openTermsLink(const QString& link);

    Q_INVOKABLE void attachHost(QObject* host);
    bool hasHost() const { return !host_.isNull(); }

    // Tests: every dialog closed, the waiters released.
    void closeAll();

signals:
    void changed();
    void timeSyncAlertClosed();
    void emergencyNoticeClosed();

private:
    void setOpen(bool& flag, bool value);

    AppLifecycle& lifecycle_;
    QString officialSite_;
    QPointer<QObject> host_;
    bool timeSyncAlertOpen_ = false;
    bool termsDialogOpen_ = false;
    bool emergencyNoticeOpen_ = false;
    QString emergencyNoticeText_;
};

} // namespace kivo
