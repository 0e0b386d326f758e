#pragma once

#include "base/Json.h"

#include <QMap>
#include <QString>
#include <map>
#include <optional>
#include <stdexcept>

namespace kivo {

// One platform's upgrade record with every value in its text form: a text as it is, a number or a
// boolean as its JSON text; a JSON null counts as absent.
using UpgradeRecord = QMap<QString, QString>;

class UpgradeCheckError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The upgrade answer's `data`: platform name to its record. An entry that is not a map is an error.
std::map<QString, UpgradeRecord> upgradeRecords(const Json& data);

// A version as the one whole number its digits make once the dots are gone ("1.0.10" is 1010),
// compared at any length, so no version is too long to compare. -1, 0 or 1 as `current` is older,
// the same or newer; none when either is not digits and dots with at least one digit.
std::optional<int> compareVersions(const QString& current, const QString& newest);

// An http or https address with a host: the only links of the record that are opened or fetched.
bool isWebAddress(const QString& text);

// Whether an answer from this backend address can be trusted with what it says about an installer
// (its digest): https, or this computer itself. Over plain http anyone on the way could change
// the digest together with the file.
bool isTrustedChannel(const QString& address);

} // namespace kivo
