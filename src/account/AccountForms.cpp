/*
 * Turns a failed account call into the text its form shows and logs the failure: an ApiError
 * yields its own message or the fallback key, any other exception the translated fallback key.
 */
#include "account/AccountForms.h"

#include "base/Logging.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"

namespace kivo {

QString accountFailureText(const std::exception& error, const QString& action, const QString& fallbackKey) {
    if (const auto* api = dynamic_cast<const ApiError*>(&error)) {
        logError(action + QStringLiteral("失败: ") + api->message(), lcAccount());
        return api->messageOr(fallbackKey);
    }
    logError(action + QStringLiteral("失败: ") + QString::fromUtf8(error.what()), lcAccount());
    return translate(fallbackKey);
}

} // namespace kivo
