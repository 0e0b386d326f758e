#pragma once

#include <QString>
#include <QStringList>

namespace kivo {

// The build's secret values. They come with the installation's settings file; none is in the code.
struct ApiSecrets {
    QString payloadKey;         // 24 characters: request and answer payloads
    QString addressListKey;     // 24 characters: built-in and backup address lists, language files
    QString addressList;        // the enciphered built-in address list
    QString gatewayAccessKeyId; // AWS gateway key pair
    QString gatewaySecretKey;
    QString emailSignKey;       // HMAC-SHA256 key of the e-mail verification signature
};

// Settings supplied with the installation: a JSON file beside the executable, named
// "kivovpn-settings.json", or the file that KIVOVPN_SETTINGS names (tests and the demo).
struct InstallSettings {
    QString apiBaseUrl;          // the configured gateway base, e.g. ".../default/kivoapi"
    QStringList mirrorUrls;      // the backup address list's four mirrors
    QString errorReportEndpoint; // empty: error reporting off
    QString supportChatUrl;
    QString supportChatWebsiteId;
    QString officialSite;
    QString twitterUrl; // the service's Twitter page
    QStringList ntpServers;
    QString downloadTestUrl;     // the large test file of the optimized-node download test
    QString speedTestConfigUrl;  // the speed-test network's configuration
    QString speedTestServersUrl; // and its server list
    ApiSecrets secrets;
    // Test-only route for gateway host names on this machine: every backend request is sent through
    // this HTTP proxy ("host:port"); empty in a real installation.
    QString testHttpProxy;

    QString sourcePath; // where these settings were read from; empty when none was found
};

// The installation's settings file, read once by the start-up and handed to who needs its values. A
// missing or unreadable file gives empty settings and one error line.
InstallSettings loadInstallSettings();
// Reads one settings file; false with a message when it is missing or not the expected JSON.
bool loadInstallSettingsFile(const QString& path, InstallSettings& out, QString* error = nullptr);

} // namespace kivo
