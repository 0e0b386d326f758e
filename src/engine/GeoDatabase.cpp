#include "engine/GeoDatabase.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "base/Worker.h"
#include "data/AppController.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "engine/CoreService.h"
#include "engine/PlainDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>
#include <memory>
#include <stdexcept>

namespace kivo {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 15s;
constexpr auto kReceiveTimeout = 15s;
constexpr qint64 kChunk = 256 * 1024;

QString hex(const QCryptographicHash& hash) {
    return QString::fromLatin1(hash.result().toHex());
}

struct SumResult {
    QString sum;
    QString error;
};

SumResult sumOfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {{}, QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
    return {hex(hash), {}};
}

// Copies `from` over `to` through a temporary file beside `to`, which replaces it only when the bytes
// copied have the sum `expected`; empty on success, else the reason.
QString copyVerified(const QString& from, const QString& to, const QString& expected) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        hash.addData(chunk);
        if (out.write(chunk) != chunk.size())
            return QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
    }
    // The file may have been replaced since its sum was taken: only the bytes checked here go in.
    if (hex(hash) != expected) return QStringLiteral("%1 changed while it was copied").arg(from);
    if (!out.commit()) return QStringLiteral("cannot replace %1: %2").arg(to, out.errorString());
    return {};
}

std::optional<AppConfig> appConfigOf(const AppController* app) {
    if (!app) return std::nullopt;
    return app->appConfig();
}

// What is missing from a configuration that names no database, or empty when it names one.
QString missingGeoConfig(const std::optional<AppConfig>& config) {
    if (!config) return QStringLiteral("no app configuration");
    if (!config->country_mmdb_url) return QStringLiteral("the app configuration has no country_mmdb_url");
    if (!config->country_mmdb_sha256)
        return QStringLiteral("the app configuration has no country_mmdb_sha256");
    return {};
}

// The body of one GET into `target`; throws on a transport failure, a cut-off body, a time-out or a
// file that cannot be written, and gives false on another status than 200 or a wrong sum.
QCoro::Task<bool> fetchInto(QUrl url, QString target, std::optional<QString> expected) {
    // QSaveFile writes a uniquely named file beside the target and renames it over the target only on
    // commit; a download that goes wrong leaves no partial file and the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(target, out.errorString()).toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);

    QString writeError;
    PlainDownload download;
    download.userAgent = kGeoDownloadAgent;
    download.connectTimeout = kConnectTimeout;
    download.receiveTimeout = kReceiveTimeout;
    download.onChunk = [&](const QByteArray& chunk) {
        if (out.write(chunk) != chunk.size()) {
            writeError = out.errorString();
            return false;
        }
        hash.addData(chunk);
        return true;
    };
    download.onProgress = [&](qint64 received, qint64 total) { logDownloadProgress(target, received, total); };
    const PlainDownloadResult result = co_await runPlainDownload(url, std::move(download));

    if (result.timedOut) throw std::runtime_error("no answer within 15 s");
    if (!writeError.isEmpty())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(target, writeError).toStdString());
    if (!result.status) throw std::runtime_error(result.errorString.toStdString());
    if (*result.status != 200) {
        logError(QStringLiteral("Error during file download: HTTP status %1 from %2")
                     .arg(*result.status)
                     .arg(url.toString()),
                 lcEngine());
        co_return false;
    }
    // Status 200 whose body did not arrive whole (cut off, undecodable) is no download.
    if (result.error != QNetworkReply::NoError) throw std::runtime_error(result.errorString.toStdString());

    if (expected) {
        const QString actual = hex(hash);
        if (actual != *expected) {
            logError(QStringLiteral("Error during file download: SHA-256 of %1 is %2, expected %3")
                         .arg(url.toString(), actual, *expected),
                     lcEngine());
            co_return false;
        }
    }
    if (!out.commit())
        throw std::runtime_error(
            QStringLiteral("cannot replace %1: %2").arg(target, out.errorString()).toStdString());
    co_return true;
}

} // namespace

QCoro::Task<QString> fileSha256(QString path) {
    const SumResult r = co_await startOnWorker(sumOfFile, path);
    if (!r.error.isEmpty()) throw std::runtime_error(r.error.toStdString());
    co_return r.sum;
}

QCoro::Task<bool> downloadGeoIpDatabase(QString url, QString target, std::optional<QString> sha256) {
    try {
        // Only web addresses: the URL comes from the backend and must not make us read local files.
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (url.trimmed().isEmpty() || !parsed.isValid() || parsed.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            logError(QStringLiteral("Error: not an http(s) download address: %1").arg(url), lcEngine());
            co_return false;
        }
        try {
            if (!co_await fetchInto(parsed, target, sha256)) co_return false;
        } catch (const std::exception& e) {
            logError(
                QStringLiteral("Error during file download: %1 (%2)").arg(QString::fromUtf8(e.what()), url),
                lcEngine());
            co_return false;
        }
        logInfo(QStringLiteral("文件下载成功%1").arg(target), lcEngine());
        co_return true;
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what())), lcEngine());
        co_return false;
    }
}

QCoro::Task<> updateGeoIpDatabase(const AppController* app) {
    co_await updateGeoIpDatabase(appConfigOf(app), CoreService::standardHomeDir());
}

QCoro::Task<> updateGeoIpDatabase(std::optional<AppConfig> config, QString homeDir) {
    if (const QString missing = missingGeoConfig(config); !missing.isEmpty()) {
        logInfo(QStringLiteral("geo database update skipped: %1").arg(missing), lcEngine());
        co_return;
    }
    const QString url = *config->country_mmdb_url;
    const QString expected = *config->country_mmdb_sha256;
    const QDir home(homeDir);
    try {
        const QString current = co_await fileSha256(home.filePath(QLatin1String(kGeoIpDatabase)));
        if (current == expected) co_return;
        const QString latest = home.filePath(QLatin1String(kLatestGeoIpDatabase));
        if (QFileInfo::exists(latest)) {
            const QString waiting = co_await fileSha256(latest);
            // Verified earlier; the next home start puts it in place.
            if (waiting == expected) co_return;
        }
        if (co_await downloadGeoIpDatabase(url, latest, expected))
            spawn(setPreference(pref::IP_DB_UPDATE_TIME, QVariant(Clock::nowMs())),
                  QStringLiteral("geo database update stamp"));
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error: geo database update: %1").arg(QString::fromUtf8(e.what())),
                 lcEngine());
    }
}

QCoro::Task<> promoteVerifiedGeoIpDatabase(const AppController* app) {
    co_await promoteVerifiedGeoIpDatabase(appConfigOf(app), CoreService::standardHomeDir());
}

QCoro::Task<> promoteVerifiedGeoIpDatabase(std::optional<AppConfig> config, QString homeDir) {
    if (!missingGeoConfig(config).isEmpty()) co_return;
    const QString expected = *config->country_mmdb_sha256;
    const QDir home(homeDir);
    const QString currentPath = home.filePath(QLatin1String(kGeoIpDatabase));
    const QString latestPath = home.filePath(QLatin1String(kLatestGeoIpDatabase));
    try {
        const QString current = co_await fileSha256(currentPath);
        const QString latest = co_await fileSha256(latestPath);
        if (current == latest || latest != expected) co_return;
        // Country_latest.mmdb stays, so later runs find the sums equal.
        const QString error = co_await startOnWorker(copyVerified, latestPath, currentPath, expected);
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
        logInfo(QStringLiteral("geo database %1 put in place").arg(expected), lcEngine());
    } catch (const std::exception& e) {
        // Nothing is shown; the next home start tries again.
        logDebug(QStringLiteral("geo database not promoted: %1").arg(QString::fromUtf8(e.what())),
                 lcEngine());
    }
}

} // namespace kivo
