#pragma once

#include <QString>

namespace kivo {

// The backend address in use, with the key pair that came with it. It starts as the configured
// gateway base; only a successful address discovery replaces it. Lives with its API client, never
// stored.
struct ApiEndpointValue {
    QString address;
    QString keyId;
    QString keySecret;
};

} // namespace kivo
