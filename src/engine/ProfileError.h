#pragma once

#include <stdexcept>

namespace kivo {

// A profile that cannot be read, or a text that would grow past its size limit when written. Its own
// header because the YAML writer throws it too, under the profile's rewrite that catches it.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kivo
