#pragma once

#include <nlohmann/json.hpp>

namespace kivo {

// All JSON of the client keeps member order and tells integers from reals.
using Json = nlohmann::ordered_json;

} // namespace kivo
