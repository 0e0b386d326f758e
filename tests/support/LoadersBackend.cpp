/*
 * Starts a dev backend from the fixtures under the source directory and builds an ApiClient
 * pointed at it. routes() reads the backend's request log to list the paths that were called.
 * start() must succeed before routes() or the client is used, because both go through the backend
 * pointer.
 */
#include "support/LoadersBackend.h"

#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"
#include "support/TestEnv.h"

#include <QColor>

namespace kivo::test {

bool LoadersBackend::start() {
    const QString dir = sourceDir() + QStringLiteral("/tests/data/fixtures/api/");
    InstallSettings settings;
    // The settings file is read here for the client and handed to the backend as well. A missing
    // or unreadable file stops before any backend starts.
    if (!loadInstallSettingsFile(dir + QStringLiteral("settings.json"), settings)) return false;
    backend = std::make_unique<DevBackend>(dir + QStringLiteral("settings.json"),
                                           dir + QStringLiteral("loaders-backend.json"));
    if (!backend->isRunning()) return false;
    // Only the API base is replaced, so the client keeps the fixture's other installation
    // settings.
    settings.apiBaseUrl = backend->url(QStringLiteral("/default/kivoapi"));
    client = std::make_unique<ApiClient>(settings);
    return true;
}

QStringList LoadersBackend::routes(const QStringList& skip) {
    QStringList out;
    // Log entries without a "call" member are skipped. A path in `skip` is dropped every time it
    // appears, while repeats of other paths are kept.
    for (const auto& e : backend->requestLog()) {
        if (!e.contains("call")) continue;
        const auto path = QString::fromStdString(e["call"]["path"].get<std::string>());
        if (!skip.contains(path)) out << path;
    }
    return out;
}

QCoro::Task<> signInLoadersUser() {
    // The session is marked signed in before the token and auth data are stored. The two
    // preferences are written one after the other, each awaited.
    sessionState().setSignedOut(false);
    co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("L"));
    co_await setStringPreference(QString::fromLatin1(pref::auth_data), QStringLiteral("LA"));
}

QStringList MessageLog::keys() const {
    QStringList out;
    // Keys in the order they were shown, with duplicates kept.
    for (const auto& s : shown)
        out << s.key;
    return out;
}

} // namespace kivo::test
