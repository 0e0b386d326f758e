#pragma once

#include "base/SetIfChanged.h"

#include <QString>
#include <exception>
#include <optional>

namespace kivo {

// What the registration and the password reset share.

// A validator's answer as the text a field shows under it: empty when valid.
inline QString fieldMessage(const std::optional<QString>& message) {
    return message.value_or(QString());
}

// Whether every field of a form is valid (no message).
template <class Messages> bool noMessages(const Messages& messages) {
    for (const QString& m : messages)
        if (!m.isEmpty()) return false;
    return true;
}

// The text a failed account call shows (translated): the backend's status-500 `message` unchanged,
// else the action's own key. The failure is logged under `action`, without the request's values.
QString accountFailureText(const std::exception& error, const QString& action, const QString& fallbackKey);

} // namespace kivo
