#pragma once

// The deciphered address lists (built-in and backup): their `apis` entries, split into IP addresses
// and host names. Pure functions, so the discovery and the fuzzer read lists alike.

#include "base/Json.h"

#include <QString>
#include <optional>

namespace kivo {

// An entry counts as an IP address when its address holds four dot-separated groups of digits.
bool isIpApiAddress(const QString& address);

struct SplitList {
    Json ips = Json::array();
    Json domains = Json::array();
};

// A list's `apis` entries, split by the IP address test. None when the text does not decode or an
// entry's address is not a text: that ends the discovery.
std::optional<SplitList> splitAddressList(const QString& plain);

} // namespace kivo
