/*
 * Test helpers around the app. MessageLog records each shown message as text and color, and red
 * and green build entries in the same form. The path functions locate the dev backend's settings
 * and demo data, and devBackendSettings builds client settings aimed at a running backend.
 */
#include "support/FlowKit.h"

#include "data/InstallSettings.h"
#include "shell/Router.h"
#include "shell/kit/Messages.h"
#include "support/TestEnv.h"

#include <QFile>

namespace kivo::test {

MessageLog::MessageLog(Messages& messages)
    : center_(messages)
    , host_(std::make_unique<QQuickItem>()) {
    // A host of the window's own, when there is one, stays: it is where the bar is drawn.
    if (!center_.hasHost()) center_.attachHost(host_.get());
    connect(&center_, &Messages::changed, this, [this] {
        const auto& m = center_;
        // Entries read "text|#AARRGGBB"; e.g. red("Saved") gives "Saved|#fff44336" to compare
        // against.
        if (m.showing()) messages_ << m.text() + QLatin1Char('|') + m.color().name(QColor::HexArgb);
    });
}

MessageLog::~MessageLog() {
    center_.hide();
}

QString MessageLog::red(const QString& text) {
    return text + QStringLiteral("|#fff44336");
}

QString MessageLog::green(const QString& text) {
    return text + QStringLiteral("|#ff4caf50");
}

nlohmann::ordered_json readJsonFile(const QString& path) {
    QFile f(path);
    // An unreadable file gives JSON null; an unparsable one gives a discarded value.
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false);
}

QString devSettingsPath() {
    return buildDir() + QStringLiteral("/kivovpn-settings.json");
}

QString demoDataPath() {
    return sourceDir() + QStringLiteral("/devbackend/demo-data.json");
}

InstallSettings devBackendSettings(const DevBackend& backend) {
    InstallSettings settings;
    loadInstallSettingsFile(devSettingsPath(), settings);
    settings.apiBaseUrl = backend.url(QStringLiteral("/default/kivoapi"));
    // The client goes straight to the backend's API path, with no test proxy.
    settings.testHttpProxy.clear();
    return settings;
}

} // namespace kivo::test
