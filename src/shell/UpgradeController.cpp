/*
 * Runs the upgrade offer. checkForUpgrade fetches and checks the record, then awaits
 * showUpgradeDialog, which stores the record, resets the download state and waits for
 * dialogClosed. Presses reach startUpgradeDownload. If the record's address failed
 * isTrustedChannel, it opens the link in the browser. Otherwise it starts a DownloadTask, whose
 * signals feed onUpgradeDownloadEvent and onUpgradeDownloadError. A matching digest leads to
 * installVerified, which starts the installer, disconnects and quits. opening_ changes on every
 * open and close, so install work of an earlier opening never quits the app.
 */
#include "shell/UpgradeController.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/BackendApi.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "platform/BackgroundDownloader.h"
#include "platform/ShellOpen.h"
#include "platform/UrlLauncher.h"
#include "shell/AppLifecycle.h"
#include "shell/Translations.h"
#include "shell/kit/OpenUrl.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>

namespace kivo {
namespace {
// A unique name per download, so no other user or earlier run can have put a file there first.
const QString kInstallerPrefix = QStringLiteral("KivoVPN_latest-");
const QString kInstallerTemplate = kInstallerPrefix + QStringLiteral("XXXXXX.exe");

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Installers of earlier downloads (one that was started is still there after the client ended).
void removeEarlierInstallers(const QString& folder) {
    // The pattern prefix + "*.exe" matches every name that kInstallerTemplate can produce.
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kInstallerPrefix + QStringLiteral("*.exe")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}
} // namespace

void UpgradeHooks::quit(AppLifecycle& lifecycle) {
    lifecycle.quitNow();
}

UpgradeController::UpgradeController(const Translations& translations, OpenUrl& openUrl,
                                     AppLifecycle& lifecycle, UpgradeHooks* hooks, QObject* parent)
    : QObject(parent)
    , translations_(translations)
    , openUrl_(openUrl)
    , lifecycle_(lifecycle)
    , hooks_(hooks) {}

UpgradeController::~UpgradeController() {
    dropTask();
}

QString UpgradeController::installerFolder() {
    return QDir(appDataDir()).filePath(QStringLiteral("upgrade"));
}

void UpgradeController::attachHost(QObject* host) {
    host_ = host;
}

QCoro::Task<bool> UpgradeController::checkForUpgrade(ApiClient& client, QString currentVersion,
                                                     AppController* app) {
    QPointer<UpgradeController> self(this);
    // app_ is a QPointer, so installVerified reads the connection only while the AppController
    // still exists.
    app_ = app;
    try {
        // The record is only as good as the way it came: the address in use before and after
        // the call must both be trusted, whichever of them the call went to.
        const bool trustedBefore = isTrustedChannel(client.endpoint().address);
        const Json data = co_await AppInfoApi(&client).fetchUpgradeInfo();
        const bool trusted = trustedBefore && isTrustedChannel(client.endpoint().address);
        // Malformed data throws here and ends in the catch below: the result is false and no
        // refresh time is stored.
        const auto records = upgradeRecords(data);
        // An empty map returns false before VERSION_REFRESH_TIME is stored.
        if (records.empty()) co_return false;
        const auto windows = records.find(QStringLiteral("windows"));
        if (windows == records.end()) throw UpgradeCheckError("no upgrade record for windows");
        const UpgradeRecord& record = windows->second;
        // A record without "version" yields an empty string, which has no digits, so the next line
        // throws.
        const auto order = compareVersions(currentVersion, record.value(QStringLiteral("version")));
        if (!order) throw UpgradeCheckError("a version is not digits and dots");

        bool forced = false;
        // Only an older current version opens the dialog; an equal or newer one goes straight to
        // storing the refresh time with forced false.
        if (*order < 0) {
            if (!self) co_return false;
            if (!downloader_) downloader_ = std::make_unique<BackgroundDownloader>();
            downloader_->initialize();
            logInfo(lcShell()) << "发现新版本:" << record.value(QStringLiteral("version"));
            co_await showUpgradeDialog(record, currentVersion, trusted);
            if (self && self->app_) self->app_->setNewVersionAvailable(true);
            // A JSON number 1 also counts, because textForm turned it into the text "1".
            forced = record.value(QStringLiteral("force_upgrade")) == QLatin1String("1");
        }
        co_await setPreference(pref::VERSION_REFRESH_TIME, Clock::nowMs());
        co_return forced;
    } catch (const std::exception& e) {
        logError(QStringLiteral("检查更新失败: ") + what(e), lcShell());
    }
    co_return false;
}

QCoro::Task<> UpgradeController::showUpgradeDialog(UpgradeRecord record, QString currentVersion,
                                                   bool trustedChannel) {
    // With no dialog registered this returns at once, and checkForUpgrade still marks a new
    // version available.
    if (!host_) {
        logInfo(QStringLiteral("没有更新对话框, 跳过"), lcShell());
        co_return;
    }
    // Any download of an earlier opening is dropped, and ++opening_ makes a pending
    // installVerified of that opening stop without quitting.
    dropTask();
    ++opening_;
    record_ = std::move(record);
    currentVersion_ = std::move(currentVersion);
    trustedChannel_ = trustedChannel;
    installerPath_.clear();
    resetDownloadState();
    dialogOpen_ = true;
    emit dialogChanged();
    // Resumes only on dialogClosed, which closeDialog emits only when the dialog goes from open to
    // closed.
    co_await qCoro(this, &UpgradeController::dialogClosed);
}

QString UpgradeController::changeNotes() const {
    // Any code containing "zh", e.g. "zh-CN", picks the Chinese notes; a missing key gives empty
    // notes.
    const bool chinese = translations_.firstPreferredLanguageCode().contains(QLatin1String("zh"));
    return record_.value(chinese ? QStringLiteral("upgrade_detail") : QStringLiteral("upgrade_detail_en"));
}

QString UpgradeController::progressPercent() const {
    // A fraction of 0.4567 shows as "45.67%".
    return QString::number(downloadProgress_ * 100.0, 'f', 2) + QLatin1Char('%');
}

QString UpgradeController::downloadButtonKey() const {
    if (downloading_) return QStringLiteral("downloading");
    if (downloaded_) return QStringLiteral("click_to_install");
    return QStringLiteral("click_to_update");
}

QString UpgradeController::failureKey() const {
    if (installFailed_) return QStringLiteral("update_install_failed");
    if (downloadFailed_) return QStringLiteral("update_download_failed");
    return {};
}

// Each change emits downloadChanged exactly once, so the dialog rereads every download property
// together.
void UpgradeController::setDownloadState(bool downloading, bool downloaded, bool failed) {
    downloading_ = downloading;
    downloaded_ = downloaded;
    downloadFailed_ = failed;
    emit downloadChanged();
}

void UpgradeController::resetDownloadState() {
    installing_ = false;
    installFailed_ = false;
    downloadProgress_ = 0.0;
    setDownloadState(false, false, false);
}

void UpgradeController::dropTask() {
    if (!task_) return;
    task_->cancel();
    // It may be the sender of the signal being handled: it goes on a later turn.
    task_.release()->deleteLater();
}

void UpgradeController::startUpgradeDownload() {
    if (!dialogOpen_ || downloading_ || installing_) return;
    // downloaded_ becomes true only after the digest matched. It stays true when the installer
    // failed to start, so this press retries without downloading again.
    if (downloaded_) {
        // Verified before; its start failed and is asked again.
        spawn(installVerified(), QStringLiteral("启动安装程序"));
        return;
    }
    const QString link = record_.value(QStringLiteral("direct_link"));
    if (!trustedChannel_) {
        // Its digest came over plain http, where it could have been changed with the file: the
        // installer is the browser's to fetch, and never started from here.
        logInfo(QStringLiteral("更新信息来自未加密的连接, 用浏览器下载"), lcShell());
        // An address that is not a web address shows the download as failed and opens nothing.
        if (!isWebAddress(link)) {
            setDownloadState(false, false, true);
            return;
        }
        spawn(
            [](OpenUrl& open, QString url) -> QCoro::Task<> {
                co_await open.openExternalUrl(url, LaunchMode::ExternalApplication);
            }(openUrl_, link),
            QStringLiteral("打开下载地址"));
        return;
    }
    installFailed_ = false;
    downloadProgress_ = 0.0;
    if (!isWebAddress(link)) {
        logError(QStringLiteral("下载地址无效"), lcShell());
        setDownloadState(false, false, true);
        return;
    }
    const QString folder = installerFolder();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder)) {
        logError(QStringLiteral("无法创建下载文件夹"), lcShell());
        setDownloadState(false, false, true);
        return;
    }
    // Limits the folder to its owner before anything is written into it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    removeEarlierInstallers(folder);
    if (!downloader_) downloader_ = std::make_unique<BackgroundDownloader>();
    // Any earlier task is cancelled before task_ is replaced; its late signals are ignored unless
    // downloading_ is true.
    dropTask();
    task_ = downloader_->download(QUrl(link), folder, kInstallerTemplate);
    DownloadTask* task = task_.get();
    connect(task, &DownloadTask::progress, this, [this](double fraction) {
        onUpgradeDownloadEvent({UpgradeDownloadEvent::Status::running, fraction, {}, {}});
    });
    connect(task, &DownloadTask::finished, this, [this](const QString& path, const QByteArray& digest) {
        onUpgradeDownloadEvent({UpgradeDownloadEvent::Status::finished, 1.0, path, digest});
    });
    connect(task, &DownloadTask::failed, this, &UpgradeController::onUpgradeDownloadError);
    // downloading_ is set last; both handlers ignore events while it is false, including events
    // after a cancel or close.
    setDownloadState(true, false, false);
}

void UpgradeController::onUpgradeDownloadEvent(const UpgradeDownloadEvent& event) {
    if (!downloading_) return;
    if (event.status == UpgradeDownloadEvent::Status::running) {
        downloadProgress_ = event.progress;
        emit downloadChanged();
        return;
    }
    dropTask();
    // A record without a digest gives an empty expectation, which is always rejected. The
    // comparison is bytewise, so an upper-case "AB…" never equals "ab…".
    const QByteArray expected = record_.value(QStringLiteral("direct_link_sha256")).toLatin1();
    // Exact: the backend gives lower-case hexadecimal, and nothing else counts as the same file.
    if (expected.isEmpty() || event.sha256Hex != expected) {
        logError(QStringLiteral("安装程序校验失败"), lcShell());
        // The mismatching file is removed, so no installer with an unmatched digest stays in the
        // folder.
        QFile::remove(event.path);
        setDownloadState(false, false, true);
        return;
    }
    // Kept so installVerified can start it and closeDialog can delete it.
    installerPath_ = event.path;
    downloadProgress_ = 1.0;
    // Installing from here on, so that no press can start a second download or installer.
    installing_ = true;
    setDownloadState(false, true, false);
    spawn(installVerified(), QStringLiteral("启动安装程序"));
}

void UpgradeController::onUpgradeDownloadError(const QString& reason) {
    if (!downloading_) return;
    dropTask();
    logError(QStringLiteral("下载安装程序失败: ") + reason, lcShell());
    setDownloadState(false, false, true);
}

qintptr UpgradeController::runInstaller(const QString& path) {
    const qintptr handle = ShellOpen::get().shellExecuteOpen(path);
    logInfo(lcShell()) << "启动安装程序, 结果:" << handle;
    return handle;
}

QCoro::Task<> UpgradeController::installVerified() {
    QPointer<UpgradeController> self(this);
    // A snapshot of the opening, compared again after the disconnect is awaited.
    const quint64 opening = opening_;
    installing_ = true;
    installFailed_ = false;
    emit downloadChanged();
    // On failure installFailed_ is shown and downloaded_ stays true, so the next press retries the
    // start.
    if (!ShellOpen::succeeded(runInstaller(installerPath_))) {
        // Nothing was started: the client stays, and the button asks again.
        installing_ = false;
        installFailed_ = true;
        emit downloadChanged();
        co_return;
    }
    // A disconnect that throws is logged, and the quit still follows.
    if (app_ && app_->connected()) {
        if (hooks_) {
            try {
                co_await hooks_->disconnectBeforeInstall();
            } catch (const std::exception& e) {
                logError(QStringLiteral("断开连接失败: ") + what(e), lcShell());
            }
        } else {
            logInfo(QStringLiteral("没有断开连接的方法"), lcShell());
        }
    }
    // The controller may be gone by now, or the dialog may have been closed or reopened; in either
    // case the app does not quit.
    if (!self || self->opening_ != opening) co_return;
    self->quit();
}

void UpgradeController::quit() {
    if (hooks_)
        hooks_->quit(lifecycle_);
    else
        lifecycle_.quitNow();
}

void UpgradeController::cancelUpgrade() {
    // Cancel works only when force_upgrade is exactly "0"; a missing or "1" value leaves no way to
    // close the dialog from here.
    if (!dialogOpen_ || !cancelShown() || installing_) return;
    closeDialog();
}

void UpgradeController::closeDialog() {
    // The task is dropped before its file is deleted. The state is reset even when the dialog is
    // already closed, and the signals fire only on an open-to-closed change, so a waiting
    // showUpgradeDialog resumes once.
    dropTask();
    if (!installerPath_.isEmpty()) QFile::remove(installerPath_);
    installerPath_.clear();
    ++opening_;
    resetDownloadState();
    if (!dialogOpen_) return;
    dialogOpen_ = false;
    emit dialogChanged();
    emit dialogClosed();
}

void UpgradeController::openRecordLink(const QString& key) {
    // A missing key gives an empty string, which isWebAddress rejects.
    const QString link = record_.value(key);
    // Only web addresses: the record comes from outside. A launcher's failure is ignored.
    if (!isWebAddress(link)) return;
    UrlLauncher::get().launch(QUrl(link), LaunchMode::ExternalApplication);
}

void UpgradeController::openPanLink() {
    openRecordLink(QStringLiteral("pan_link"));
}

void UpgradeController::openOfficialWeb() {
    openRecordLink(QStringLiteral("official_web"));
}

void UpgradeController::openSupportChat() {
    if (!hooks_) {
        logInfo(QStringLiteral("客服聊天尚未接入"), lcShell());
        return;
    }
    const QString url = hooks_->supportChatAddress();
    // Only an http or https address from the hook is launched.
    if (isWebAddress(url)) UrlLauncher::get().launch(QUrl(url), LaunchMode::PlatformDefault);
}

} // namespace kivo
