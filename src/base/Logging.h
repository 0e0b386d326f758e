#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

// One category per area. Development builds print; release builds install a filter that drops every
// line (see installLogPolicy).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace kivo {

// Names whose values never reach a log line, an error report or a crash report.
bool isSecretName(QStringView name);

// The URL with the values of secret query items replaced by "***" (token, auth_data, password, ...).
QString redactUrl(const QUrl& url);
// A free text with secret query items and "key": "value" pairs masked.
QString redactText(QString text);
// A JSON value with the values of secret members masked, recursively.
nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value);

// Release builds print nothing; development builds use Qt's default output.
void installLogPolicy();
bool loggingEnabled();

} // namespace kivo
