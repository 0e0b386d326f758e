#pragma once

#include "platform/Facility.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace kivo {

enum class LaunchMode { PlatformDefault, ExternalApplication };

// What the platform did with a URL: opened it, declined it without an error (nothing to tell the
// user), or failed with an error (the caller offers to copy the URL).
enum class LaunchResult { Launched, Declined, Error };

// Hands a URL to the platform's browser or handler.
class UrlLauncher : public Facility<UrlLauncher> {
public:
    virtual LaunchResult launch(const QUrl& url, LaunchMode mode) = 0;
    static std::unique_ptr<UrlLauncher> createDefault();
};

// A launcher that opens nothing: it records each URL and answers with a set result (tests).
class RecordingUrlLauncher final : public UrlLauncher {
public:
    explicit RecordingUrlLauncher(LaunchResult result = LaunchResult::Launched)
        : result_(result) {}
    LaunchResult launch(const QUrl& url, LaunchMode mode) override {
        launched.append({url, mode});
        return result_;
    }
    void setResult(LaunchResult result) { result_ = result; }

    struct Call {
        QUrl url;
        LaunchMode mode;
    };
    QList<Call> launched;

private:
    LaunchResult result_;
};

} // namespace kivo
