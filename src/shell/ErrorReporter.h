#pragma once

#include "base/ShellServices.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace kivo {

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

    static ErrorReporter& instance();

    // Fills the options from the installation settings.
    static void configureErrorReporter(Options& options);

    void start(const Options& options);
    bool enabled() const { return !options_.endpoint.isEmpty(); }

    // A caught error that escaped its flow; sent at once when enabled.
    void captureError(const QString& message, const QString& where = {}) override;

    // The body that would be posted for a message (tests check the redaction).
    QByteArray buildReport(const QString& level, const QString& message, const QString& where) const;

    QString pendingCrashPath() const;

private:
    using QObject::QObject;
    void post(const QByteArray& body);
    void sendPendingCrash();

    Options options_;
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace kivo
