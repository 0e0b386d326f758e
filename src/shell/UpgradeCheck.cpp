/*
 * Turns the backend's upgrade answer into one text map per platform and checks what is in it.
 * textForm gives each JSON value as text and drops nulls, and versionDigits strips the dots and
 * leading zeros so that compareVersions can order two versions by digit count and then by their
 * characters. isWebAddress accepts only strictly parsed http or https addresses that have a host,
 * and isTrustedChannel narrows that to https, or to plain http aimed at this computer.
 */
#include "shell/UpgradeCheck.h"

#include <QHostAddress>
#include <QUrl>

namespace kivo {
namespace {
// A top-level string comes back without quotes; any other value becomes compact JSON text, e.g. 3
// → "3", true → "true". The replace handler puts substitutes for bad UTF-8 inside nested strings
// instead of throwing.
std::optional<QString> textForm(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The digits of a version without leading zeros ("0" for zero); none when it is not a version.
std::optional<QString> versionDigits(const QString& version) {
    // "1.02.0" gives "1020"; "1.a" and "..." give none; "0.0" gives "00", trimmed below to "0".
    QString digits;
    for (const QChar c : version) {
        if (c == u'.') continue;
        if (c < u'0' || c > u'9') return std::nullopt;
        digits += c;
    }
    if (digits.isEmpty()) return std::nullopt;
    qsizetype first = 0;
    // The loop stops before the last character, so at least one digit always stays.
    while (first + 1 < digits.size() && digits[first] == u'0')
        ++first;
    return digits.mid(first);
}
} // namespace

std::map<QString, UpgradeRecord> upgradeRecords(const Json& data) {
    if (!data.is_object()) throw UpgradeCheckError("the upgrade data is not a map");
    std::map<QString, UpgradeRecord> out;
    for (const auto& [platform, entry] : data.items()) {
        if (!entry.is_object())
            throw UpgradeCheckError("the upgrade record of " + platform + " is not a map");
        UpgradeRecord record;
        for (const auto& [key, value] : entry.items())
            if (auto text = textForm(value)) record.insert(QString::fromStdString(key), *text);
        out.emplace(QString::fromStdString(platform), std::move(record));
    }
    return out;
}

std::optional<int> compareVersions(const QString& current, const QString& newest) {
    const auto a = versionDigits(current);
    const auto b = versionDigits(newest);
    if (!a || !b) return std::nullopt;
    // Without leading zeros, more digits means a larger number. At equal length, comparing the
    // characters matches comparing the numbers: "1.0.9" (109) against "1.0.10" (1010) is -1.
    // "1.10" and "11.0" are both 110, so they count as the same.
    if (a->size() != b->size()) return a->size() < b->size() ? -1 : 1;
    const int order = a->compare(*b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isTrustedChannel(const QString& address) {
    const QUrl url(address);
    if (!isWebAddress(address)) return false;
    if (url.scheme().toLower() == QLatin1String("https")) return true;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

} // namespace kivo
