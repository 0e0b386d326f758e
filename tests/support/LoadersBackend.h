#pragma once

// The dev backend over the loaders' demo user (tests/data/fixtures/api/loaders-backend.json, token
// "L") with a client for it, and a recorder of the floating messages: what the page controllers'
// tests start from.

#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "support/DevBackend.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <memory>

namespace kivo::test {

struct LoadersBackend {
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<ApiClient> client;

    // Starts the backend; false when it did not come up.
    bool start();
    // The paths the backend was called on since its last reset, oldest first, without `skip`.
    QStringList routes(const QStringList& skip = {});
};

// The loaders' user signed in: its token and auth data stored, signedOut false.
QCoro::Task<> signInLoadersUser();

// Records every floating message while it lives; without a translator a message is its key.
class MessageLog final : public MessageSink {
public:
    struct Shown {
        QString key;
        bool green = false;
    };
    MessageLog() { installMessageSink(this); }
    ~MessageLog() override { uninstallMessageSink(this); }
    void showMessage(const QString& text, const QColor& color) override {
        shown.append({text, color.rgba() == kMessageGreen});
    }
    QStringList keys() const;
    QList<Shown> shown;
};

} // namespace kivo::test
