#pragma once

#include "platform/Facility.h"

#include <optional>

namespace kivo {

// The primary display's size in logical pixels; none when the query fails.
class ScreenInfo : public Facility<ScreenInfo> {
public:
    virtual std::optional<int> primaryDisplayHeight() = 0;
    static std::unique_ptr<ScreenInfo> createDefault();
};

} // namespace kivo
