#pragma once

#include "base/ShellServices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

namespace kivo {

class AppInfo;
struct InstallSettings;

// A small client of the hosted error-tracking service. Off when the endpoint setting is empty.
// Reports are redacted (no token, auth_data, password or key) before they leave the process. A crash
// (std::terminate) is written to a file and sent at the next start, since nothing can be sent from
// a dying process. It is the shell's ErrorSink: reportError() of every layer ends here.
class ErrorReporter : public QObject, public ErrorSink {
    Q_OBJECT
public:
    struct Options {
        QUrl endpoint;
        double tracesSampleRate = 1.0;
        bool appHangTracking = false;
        bool watchdogTerminationTracking = false;
        QString release;
    };

    // Reports name the app's release and platform from `info`.
    explicit ErrorReporter(const AppInfo& info, QObject* parent = nullptr);
    ~ErrorReporter() override;

    // Fills the options from the installation settings and the app's version.
    static void configureErrorReporter(Options& options, const InstallSettings& settings,
                                       const AppInfo& info);

    void start(const Options& options);
    bool enabled() const { return !options_.endpoint.isEmpty(); }

    // A caught error that escaped its flow; sent at once when enabled.
    void captureError(const QString& message, const QString& where = {}) override;

    // The body that would be posted for a message (tests check the redaction).
    QByteArray buildReport(const QString& level, const QString& message, const QString& where) const;

    QString pendingCrashPath() const;
    // Keeps a failed start-up's report for the next start: in the app-data folder, or in the
    // temporary folder when that one cannot be written. The path written, empty when none took it.
    QString keepStartupFailure(const QString& what) const;
    // Every report waiting to be sent: the crash's and the failed start-up's (both folders).
    QStringList pendingReportPaths() const;

private:
    void post(const QByteArray& body);
    void sendPendingCrash();

    const AppInfo& info_;
    Options options_;
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace kivo
