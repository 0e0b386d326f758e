#pragma once

// A large subscription profile built in memory (5,000 proxies, 50 groups, rule providers), so the
// repository does not carry megabytes of fixture text. The same text every time.
#include <string>

namespace devbackend {

struct LargeProfileShape {
    int proxies = 5000;
    int groups = 50;
    int rules = 3000;
};

std::string largeProfileText(const LargeProfileShape& shape = {});

} // namespace devbackend
