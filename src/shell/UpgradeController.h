#pragma once

#include "shell/UpgradeCheck.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace kivo {

class ApiClient;
class AppController;
class AppLifecycle;
class BackgroundDownloader;
class DownloadTask;
class OpenUrl;
class Translations;

// What the upgrade asks of the areas above the shell: the composition root implements it and hands
// it in, so the root cannot leave one of them out.
class UpgradeHooks {
public:
    virtual ~UpgradeHooks() = default;
    // Ends a connection before the client makes way for the installer (the home area's awaited
    // switch); only called while AppController.connected is true.
    virtual QCoro::Task<> disconnectBeforeInstall() = 0;
    // The support chat's address for the signed-in user (the account area's openSupportChat).
    virtual QString supportChatAddress() = 0;
    // Ends the process with exit code 0, the core left running (tests record it instead).
    virtual void quit(AppLifecycle& lifecycle);
};

// An event of the installer's download: progress, or the whole file with its digest.
struct UpgradeDownloadEvent {
    enum class Status { running, finished };
    Status status = Status::running;
    double progress = 0.0;
    QString path;
    QByteArray sha256Hex;
};

// The upgrade offer of the start-up checks: the check against the backend's record, the dialog's
// state (UpgradeDialog.qml shows it, and registers with attachHost), the installer's download off
// the UI thread with its verification, and the installer's start. One lives with the app's
// services for the whole run.
//
// The download state belongs to one opening of the dialog: it is reset when the dialog opens, never
// when the view rebuilds (a theme or language change), so one opening downloads one file at a time.
class UpgradeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY dialogChanged)
    Q_PROPERTY(QString newVersion READ newVersion NOTIFY dialogChanged)
    Q_PROPERTY(QString changeNotes READ changeNotes NOTIFY dialogChanged)
    Q_PROPERTY(bool panLinkShown READ panLinkShown NOTIFY dialogChanged)
    Q_PROPERTY(bool officialWebShown READ officialWebShown NOTIFY dialogChanged)
    Q_PROPERTY(bool cancelShown READ cancelShown NOTIFY dialogChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY downloadChanged)
    Q_PROPERTY(bool downloadFailed READ downloadFailed NOTIFY downloadChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY downloadChanged)
    Q_PROPERTY(bool installFailed READ installFailed NOTIFY downloadChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadChanged)
    Q_PROPERTY(QString progressPercent READ progressPercent NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadButtonKey READ downloadButtonKey NOTIFY downloadChanged)
    Q_PROPERTY(QString failureKey READ failureKey NOTIFY downloadChanged)
public:
    // Without hooks (a host with no areas above the shell) nothing is disconnected and the dialog's
    // contact opens nothing.
    UpgradeController(const Translations& translations, OpenUrl& openUrl, AppLifecycle& lifecycle,
                      UpgradeHooks* hooks, QObject* parent = nullptr);
    ~UpgradeController() override;

    // Asks the backend for the upgrade record and, when its Windows version is newer than
    // `currentVersion`, shows the dialog until it closes and marks a new version available on
    // `app`; then stores VERSION_REFRESH_TIME. True only for a newer, forced upgrade. Never fails:
    // any error counts as no upgrade and stores nothing. The installer's start reads `app`'s
    // connection.
    QCoro::Task<bool> checkForUpgrade(ApiClient& client, QString currentVersion, AppController* app);
    // Opens the dialog with the record (its download state reset) and completes when it closes.
    // `trustedChannel`: the record came over https or from this computer, so its installer may run.
    // Without a dialog in the window it completes at once.
    QCoro::Task<> showUpgradeDialog(UpgradeRecord record, QString currentVersion, bool trustedChannel);

    // The dialog's main button: downloads the installer (a press while downloading or installing
    // does nothing); once verified, starts it. A record that came over plain http gets its
    // installer's address opened in the browser instead.
    Q_INVOKABLE void startUpgradeDownload();
    // The dialog's cancel (only when offered, never while the installer is starting): the
    // download stops, its file is deleted, the dialog closes.
    Q_INVOKABLE void cancelUpgrade();
    Q_INVOKABLE void openPanLink();
    Q_INVOKABLE void openOfficialWeb();
    Q_INVOKABLE void openSupportChat();
    Q_INVOKABLE void attachHost(QObject* host);

    void onUpgradeDownloadEvent(const UpgradeDownloadEvent& event);
    void onUpgradeDownloadError(const QString& reason);
    // Opens the installer through the shell; the shell's handle (32 or less: it failed).
    qintptr runInstaller(const QString& path);

    bool dialogOpen() const { return dialogOpen_; }
    QString currentVersion() const { return currentVersion_; }
    QString newVersion() const { return record_.value(QStringLiteral("version")); }
    QString changeNotes() const;
    bool panLinkShown() const { return isWebAddress(record_.value(QStringLiteral("pan_link"))); }
    bool officialWebShown() const { return isWebAddress(record_.value(QStringLiteral("official_web"))); }
    bool cancelShown() const { return record_.value(QStringLiteral("force_upgrade")) == QLatin1String("0"); }
    bool downloading() const { return downloading_; }
    bool downloaded() const { return downloaded_; }
    bool downloadFailed() const { return downloadFailed_; }
    bool installing() const { return installing_; }
    bool installFailed() const { return installFailed_; }
    double downloadProgress() const { return downloadProgress_; }
    QString progressPercent() const;
    QString downloadButtonKey() const;
    QString failureKey() const;

    // The per-user folder the installer is downloaded to.
    static QString installerFolder();

    // Tests: the dialog closed and the download dropped, without quitting.
    void closeDialog();
    UpgradeHooks* hooks() const { return hooks_; }

signals:
    void dialogChanged();
    void downloadChanged();
    void dialogClosed();

private:
    void setDownloadState(bool downloading, bool downloaded, bool failed);
    void resetDownloadState();
    void dropTask();
    void openRecordLink(const QString& key);
    QCoro::Task<> installVerified();
    void quit();

    const Translations& translations_;
    OpenUrl& openUrl_;
    AppLifecycle& lifecycle_;
    UpgradeHooks* const hooks_;
    QPointer<AppController> app_;
    std::unique_ptr<BackgroundDownloader> downloader_;
    std::unique_ptr<DownloadTask> task_;
    QPointer<QObject> host_;

    bool dialogOpen_ = false;
    UpgradeRecord record_;
    QString currentVersion_;
    bool trustedChannel_ = false;
    quint64 opening_ = 0; // one per opening: work of an earlier opening writes nothing into this one

    bool downloading_ = false;
    bool downloaded_ = false;
    bool downloadFailed_ = false;
    bool installing_ = false;
    bool installFailed_ = false;
    double downloadProgress_ = 0.0;
    QString installerPath_;
};

} // namespace kivo
