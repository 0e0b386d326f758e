#pragma once

#include "Backend.h"

namespace devbackend {

// The backend's copy of a subscription ("/api/v1/custom/getSubscribeContent") and the subscription URL
// itself ("/api/v1/client/subscribe"), both served from the fixture profiles.
void registerSubscribeRoutes(Backend& backend);

} // namespace devbackend
