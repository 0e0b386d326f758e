#pragma once

// Helpers of the flow tests: the floating messages as a list, a navigator for the router without
// pages, and the client pointed at a dev backend.

#include "data/InstallSettings.h"
#include "support/DevBackend.h"
#include "support/TestNavigator.h"

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace kivo {
class Messages;
class Router;
} // namespace kivo

namespace kivo::test {

// Every floating message shown while it lives, as "text|#aarrggbb".
class MessageLog : public QObject {
public:
    explicit MessageLog(Messages& messages);
    ~MessageLog() override;
    const QStringList& messages() const { return messages_; }
    void clear() { messages_.clear(); }
    static QString red(const QString& text);
    static QString green(const QString& text);

private:
    Messages& center_;
    std::unique_ptr<QQuickItem> host_;
    QStringList messages_;
};

// The installation settings of the build, with the backend base on `backend`.
InstallSettings devBackendSettings(const DevBackend& backend);
// A preference key's name as the store takes it.
inline QString keyName(const char* name) {
    return QString::fromLatin1(name);
}
// A JSON file's content; null when it cannot be read.
nlohmann::ordered_json readJsonFile(const QString& path);
// The build's dev settings file and demo data.
QString devSettingsPath();
QString demoDataPath();

} // namespace kivo::test
