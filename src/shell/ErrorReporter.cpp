/*
 * Builds JSON error reports and posts them to a configured HTTP(S) endpoint, and keeps reports
 * that cannot be sent now in files for the next start. start() checks the endpoint, installs a
 * terminate handler that writes a crash file through the global reporter pointer, and posts every
 * waiting file; captureError() posts at once. keepStartupFailure() may run before start(), so
 * buildReport then falls back to the app's own release.
 */
#include "shell/ErrorReporter.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "data/InstallSettings.h"
#include "shell/AppInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSysInfo>
#include <exception>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {
// start() sets this together with g_crashReporter, and the terminate handler writes only when both
// are set.
QString g_crashPath;
// The reporter that writes the crash file; std::terminate leaves no other way to reach it.
const ErrorReporter* g_crashReporter = nullptr;

[[noreturn]] void onTerminate() {
    QString what = QStringLiteral("std::terminate");
    // Rethrowing is the only way to read the active exception: a std::exception gives its what(),
    // while anything else keeps the generic text.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = QString::fromUtf8(ex.what());
        } catch (...) {
        }
    }
    if (!g_crashPath.isEmpty() && g_crashReporter) {
        QFile file(g_crashPath);
        // The crash is written straight to the file with level fatal and where "terminate", and
        // sendPendingCrash posts it at the next start.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(g_crashReporter->buildReport(QStringLiteral("fatal"), what, QStringLiteral("terminate")));
        }
    }
    // A terminate handler must not return.
    std::abort();
}
} // namespace

ErrorReporter::ErrorReporter(const AppInfo& info, QObject* parent)
    : QObject(parent)
    , info_(info) {}

ErrorReporter::~ErrorReporter() {
    uninstallErrorSink(this);
    // The global is cleared only if it points at this reporter, so a later terminate never reaches
    // a destroyed object.
    if (g_crashReporter == this) g_crashReporter = nullptr;
}

void ErrorReporter::configureErrorReporter(Options& options, const InstallSettings& settings,
                                           const AppInfo& info) {
    options.endpoint = QUrl(settings.errorReportEndpoint);
    options.tracesSampleRate = 1.0;
    options.appHangTracking = false;
    options.watchdogTerminationTracking = false;
    options.release = info.appName() + QLatin1Char('@') + info.version();
}

QString ErrorReporter::pendingCrashPath() const {
    return QDir(appDataDir()).filePath(QStringLiteral("crash-report.json"));
}

namespace {
QString startupReportPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("startup-failure-report.json"));
}
// The temporary folder is shared with other programs: the name says whose it is.
QString startupTempReportPath() {
    return QDir(appTempDir()).filePath(QStringLiteral("kivovpn-startup-failure-report.json"));
}
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() replaces the target, so a short write or a
    // failed commit leaves no half report and yields false.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
} // namespace

QString ErrorReporter::keepStartupFailure(const QString& what) const {
    const QByteArray report = buildReport(QStringLiteral("fatal"), what, QStringLiteral("startup"));
    // The first folder that takes the whole report wins; the temporary folder is tried only when
    // the app-data folder fails.
    for (const QString& path : {startupReportPath(), startupTempReportPath()}) {
        if (writeWhole(path, report)) return path;
    }
    return {};
}

QStringList ErrorReporter::pendingReportPaths() const {
    return {pendingCrashPath(), startupReportPath(), startupTempReportPath()};
}

void ErrorReporter::start(const Options& options) {
    options_ = options;
    if (options_.endpoint.isValid() && !options_.endpoint.isEmpty()) {
        const QString scheme = options_.endpoint.scheme();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) options_.endpoint.clear();
    } else {
        options_.endpoint.clear();
    }
    if (!enabled()) return;
    // The manager is created once and parented here; post and sendPendingCrash use it, and they
    // are reached only after enabled() has passed this point.
    if (!network_) network_ = new QNetworkAccessManager(this);
    g_crashPath = pendingCrashPath();
    g_crashReporter = this;
    // This replaces the terminate handler for the whole process.
    std::set_terminate(onTerminate);
    sendPendingCrash();
}

QByteArray ErrorReporter::buildReport(const QString& level, const QString& message, const QString& where) const {
    // ordered_json keeps the keys in this order in the dump, and the message passes through
    // redactText before it is stored.
    nlohmann::ordered_json report = {
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
        {"level", level.toStdString()},
        {"message", redactText(message).toStdString()},
        {"where", where.toStdString()},
        // Before start() (a failed start-up) the release is the app's own.
        {"release", (options_.release.isEmpty() ? info_.appName() + QLatin1Char('@') + info_.version()
                                                : options_.release)
                        .toStdString()},
        {"platform", info_.platformName().toStdString()},
        {"os", QSysInfo::prettyProductName().toStdString()},
        {"traces_sample_rate", options_.tracesSampleRate},
    };
    return QByteArray::fromStdString(report.dump());
}

void ErrorReporter::captureError(const QString& message, const QString& where) {
    if (!enabled()) return;
    post(buildReport(QStringLiteral("error"), message, where));
}

void ErrorReporter::post(const QByteArray& body) {
    QNetworkRequest request(options_.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Each post is fire and forget: the reply deletes itself when finished, after 15 s at most,
    // and its outcome is not examined.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network_->post(request, body);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void ErrorReporter::sendPendingCrash() {
    // All three paths are tried; a missing file fails to open and is skipped.
    for (const QString& path : pendingReportPaths()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray body = file.readAll();
        file.close();
        QNetworkRequest request(options_.endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(15000);
        QNetworkReply* reply = network_->post(request, body);
        // The path is captured by value because the loop variable is gone when the reply finishes.
        connect(reply, &QNetworkReply::finished, reply, [reply, path] {
            // Only a delivered report is removed; otherwise it waits for the next start.
            if (reply->error() == QNetworkReply::NoError) QFile::remove(path);
            reply->deleteLater();
        });
    }
}

} // namespace kivo
