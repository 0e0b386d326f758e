/*
 * Reads the installation's JSON settings file into an InstallSettings value. The helpers text and
 * texts read one key without throwing: a missing or wrongly typed key gives an empty value.
 * loadInstallSettings picks the file from KIVOVPN_SETTINGS or from beside the executable, and on
 * any failure logs one error line and returns default, all-empty settings.
 */
#include "data/InstallSettings.h"

#include "base/AppPaths.h"
#include "base/Logging.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <optional>

namespace kivo {
namespace {
// Returns an empty string when the key is absent or holds a non-string; for example, 42 under the
// key gives an empty string.
QString text(const nlohmann::ordered_json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps only the string elements, so ["a", 1, "b"] gives ["a", "b"]; a missing key or a non-array
// value gives an empty list.
QStringList texts(const nlohmann::ordered_json& j, const char* key) {
    QStringList out;
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return out;
    for (const auto& v : *it) {
        if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    }
    return out;
}
} // namespace

bool loadInstallSettingsFile(const QString& path, InstallSettings& out, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    // Parsing with exceptions off turns malformed text or an empty file into a discarded value,
    // which fails the object check below just as a top-level array would.
    const auto j = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (!j.is_object()) {
        if (error) *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return false;
    }
    // The settings are filled in a local value and moved into `out` only at the end, so `out` is
    // untouched on every failure path.
    InstallSettings s;
    s.apiBaseUrl = text(j, "apiBaseUrl");
    s.mirrorUrls = texts(j, "mirrorUrls");
    s.errorReportEndpoint = text(j, "errorReportEndpoint");
    s.supportChatUrl = text(j, "supportChatUrl");
    s.supportChatWebsiteId = text(j, "supportChatWebsiteId");
    s.officialSite = text(j, "officialSite");
    s.twitterUrl = text(j, "twitterUrl");
    s.ntpServers = texts(j, "ntpServers");
    s.downloadTestUrl = text(j, "downloadTestUrl");
    s.speedTestConfigUrl = text(j, "speedTestConfigUrl");
    s.speedTestServersUrl = text(j, "speedTestServersUrl");
    s.testHttpProxy = text(j, "testHttpProxy");
    // A missing "secrets" member falls back to an empty object, leaving every secret empty.
    const auto secrets = j.value("secrets", nlohmann::ordered_json::object());
    s.secrets.payloadKey = text(secrets, "payloadKey");
    s.secrets.addressListKey = text(secrets, "addressListKey");
    s.secrets.addressList = text(secrets, "addressList");
    s.secrets.gatewayAccessKeyId = text(secrets, "gatewayAccessKeyId");
    s.secrets.gatewaySecretKey = text(secrets, "gatewaySecretKey");
    s.secrets.emailSignKey = text(secrets, "emailSignKey");
    // sourcePath is set only on success, so an empty path means no file was read.
    s.sourcePath = path;
    out = std::move(s);
    return true;
}

InstallSettings loadInstallSettings() {
    QString path = qEnvironmentVariable("KIVOVPN_SETTINGS");
    // An unset or empty variable both fall back to the default file name.
    if (path.isEmpty()) path = QDir(executableDir()).filePath(QStringLiteral("kivovpn-settings.json"));
    InstallSettings loaded;
    QString error;
    if (!loadInstallSettingsFile(path, loaded, &error)) logError(lcApp()) << "安装设置无法读取:" << error;
    return loaded;
}

} // namespace kivo
