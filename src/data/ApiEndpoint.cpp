/*
 * Holds the run-time endpoint in one process-wide optional. current falls back to the configured
 * base with no keys until set is called, and reset restores that fallback.
 */
#include "data/ApiEndpoint.h"

#include "data/InstallSettings.h"

#include <optional>

namespace kivo {
namespace {
std::optional<ApiEndpointValue>& slot() {
    static std::optional<ApiEndpointValue> value;
    return value;
}
} // namespace

ApiEndpointValue ApiEndpoint::current() {
    if (slot()) return *slot();
    return ApiEndpointValue{installSettings().apiBaseUrl, {}, {}};
}

void ApiEndpoint::set(ApiEndpointValue value) {
    slot() = std::move(value);
}

void ApiEndpoint::reset() {
    slot().reset();
}

} // namespace kivo
