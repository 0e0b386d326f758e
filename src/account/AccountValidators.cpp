/*
 * Checks the account forms' fields: each validator returns a translated message for the first rule
 * broken, or nothing when the value passes. A missing or empty value is checked before any format
 * rule, and only the invite code accepts it. E-mail uses one cached, fully anchored regular
 * expression; the others check lengths, a fixed pattern or equality with the password.
 */
#include "account/AccountValidators.h"

#include "base/ShellServices.h"

#include <QRegularExpression>

namespace kivo {
namespace {
// The blanks and line ends a script engine's `\s` matches, spelled out: PCRE's `\s` alone would
// let U+00A0, U+FEFF, U+2000 to U+200A, U+3000 and the rest into an address.
#define KIVO_BLANKS                                                                                          \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"            \
    "\\x{3000}\\x{FEFF}"
// Any character but a line end, as the same engine's `.` reads it.
#define KIVO_NOT_LINE_END "[^\\n\\r\\x{2028}\\x{2029}]"
#define KIVO_LOCAL_RUN "[^<>()\\[\\]\\\\.,;:" KIVO_BLANKS "@\"]+"

const QRegularExpression& emailPattern() {
    // Matched against the whole text: a plain `$` would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "((" KIVO_LOCAL_RUN "(\\." KIVO_LOCAL_RUN ")*)|(\"" KIVO_NOT_LINE_END "+\"))"
        "@((\\[[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\])|(([a-zA-Z\\-0-9]+\\.)+[a-zA-Z]{1,}))")));
    return pattern;
}
#undef KIVO_LOCAL_RUN
#undef KIVO_NOT_LINE_END
#undef KIVO_BLANKS
} // namespace

bool isValidEmail(const QString& text) {
    return emailPattern().match(text).hasMatch();
}

std::optional<QString> validateEmail(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return translate(QStringLiteral("please_enter_email"));
    if (!isValidEmail(*text)) return translate(QStringLiteral("please_enter_valid_email"));
    return std::nullopt;
}

std::optional<QString> validatePassword(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return translate(QStringLiteral("please_enter_password"));
    // Lengths count UTF-16 units, from 8 to 16 inclusive, so the 7-character "abcdefg" fails.
    if (text->size() < 8 || text->size() > 16) return translate(QStringLiteral("invalid_password_format"));
    return std::nullopt;
}

namespace {
bool passwordLength(const QString& text) {
    return text.size() >= 8 && text.size() <= 16;
}
} // namespace

std::optional<QString> validateRegisterPassword(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return translate(QStringLiteral("please_enter_password"));
    if (!passwordLength(*text)) return translate(QStringLiteral("password_must_be_between_8_to_16"));
    return std::nullopt;
}

std::optional<QString> validatePasswordConfirmation(const std::optional<QString>& text,
                                                    const QString& password) {
    if (!text || text->isEmpty()) return translate(QStringLiteral("please_enter_password"));
    // Checks run in order (empty, length, equality), so a 7-character confirmation gets the format
    // message even when it also differs.
    if (!passwordLength(*text)) return translate(QStringLiteral("invalid_password_format"));
    if (*text != password) return translate(QStringLiteral("passwords_do_not_match"));
    return std::nullopt;
}

std::optional<QString> validateInviteCode(const std::optional<QString>& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9]{8}")));
    // Optional field: absent or empty passes; otherwise exactly 8 ASCII letters or digits.
    if (!text || text->isEmpty()) return std::nullopt;
    if (!pattern.match(*text).hasMatch()) return translate(QStringLiteral("invalid_invite_code"));
    return std::nullopt;
}

std::optional<QString> validateEmailCode(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return translate(QStringLiteral("enter_email_verification_code"));
    if (text->size() != 6) return translate(QStringLiteral("invalid_email_verification_code"));
    return std::nullopt;
}

} // namespace kivo
