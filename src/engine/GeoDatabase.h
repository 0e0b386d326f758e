#pragma once

// The core's GeoIP database Country.mmdb: the newer one the app configuration names is downloaded in
// the background beside it as Country_latest.mmdb, checked against its SHA-256 sum, and copied over
// Country.mmdb at the next home start. The other geo files stay as installed.

#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace kivo {

class AppController;

inline constexpr const char* kGeoIpDatabase = "Country.mmdb";
inline constexpr const char* kLatestGeoIpDatabase = "Country_latest.mmdb";
inline constexpr const char* kGeoDownloadAgent = "KivoVPN";

// Downloads the database the app configuration (AppController.appConfig) names into
// Country_latest.mmdb of the core's home folder, unless Country.mmdb or a waiting Country_latest.mmdb
// already has its sum; stamps IP_DB_UPDATE_TIME on success. Never fails towards its caller: every
// problem is logged and leaves both files as they were. Without the app controller there is no
// configuration to follow.
QCoro::Task<> updateGeoIpDatabase(const AppController* app);
QCoro::Task<> updateGeoIpDatabase(std::optional<AppConfig> config, QString homeDir);

// Downloads an http(s) URL with a plain client of its own into `target`. The body goes to a unique
// temporary file in the target's folder and replaces the target only after status 200, a whole body
// and, when `sha256` is given, a matching sum (64 lower-case hex digits). False on any failure, which
// leaves the target as it was.
QCoro::Task<bool> downloadGeoIpDatabase(QString url, QString target, std::optional<QString> sha256);

// Copies a Country_latest.mmdb whose sum is the configured one over a Country.mmdb with another sum.
// The copy is checked and put in place in one step, so Country.mmdb is never missing or partial.
// Silent on any problem (a missing file included).
QCoro::Task<> promoteVerifiedGeoIpDatabase(const AppController* app);
QCoro::Task<> promoteVerifiedGeoIpDatabase(std::optional<AppConfig> config, QString homeDir);

// The SHA-256 of a whole file as 64 lower-case hex digits, computed off the UI thread; throws when
// the file cannot be read.
QCoro::Task<QString> fileSha256(QString path);

} // namespace kivo
