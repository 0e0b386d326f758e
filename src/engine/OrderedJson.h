#pragma once

#include "base/Json.h"

#include <string_view>

namespace kivo {

// Parses JSON text into the same value as Json::parse, in time linear in the size of each object.
// Json::parse looks every new key up among the keys before it (the ordered map is a plain list),
// so an object of n members costs n * n / 2 key comparisons: tens of milliseconds for the core's
// answer about a 5,000-proxy profile. Here members are appended, and a key met twice in one
// object is settled as Json::parse settles it: the first place, the last value.
// Throws Json::parse_error on text that is not JSON, as Json::parse does.
Json parseOrderedJson(std::string_view text);

} // namespace kivo
