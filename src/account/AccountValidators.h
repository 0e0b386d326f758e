#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The account pages' field checks. A result is the message to show under the field (translated),
// none when the text is valid. Lengths count UTF-16 code units, the characters of ordinary text.

// Whether the whole text is an e-mail address: a dot-separated or quoted local part, and a domain of
// four dotted number groups in brackets or of at least two labels whose last has letters only.
// Nothing is trimmed.
bool isValidEmail(const QString& text);
std::optional<QString> validateEmail(const std::optional<QString>& text);
// 8 to 16 characters; any character counts.
std::optional<QString> validatePassword(const std::optional<QString>& text);
// The registration's password: 8 to 16 characters, with its own message for a wrong length.
std::optional<QString> validateRegisterPassword(const std::optional<QString>& text);
// The repeated password, against the password field's text. A wrong length is told apart from a
// different text of the right length.
std::optional<QString> validatePasswordConfirmation(const std::optional<QString>& text,
                                                    const QString& password);
// Optional; otherwise exactly 8 ASCII letters or digits.
std::optional<QString> validateInviteCode(const std::optional<QString>& text);
// The mailed code: exactly 6 characters of any kind.
std::optional<QString> validateEmailCode(const std::optional<QString>& text);

} // namespace kivo
