#pragma once

#include <QString>

namespace kivo {

// The backend address in use, with the key pair that came with it. It starts as the configured
// gateway base; only a successful address discovery replaces it. Lives for the process, never stored.
struct ApiEndpointValue {
    QString address;
    QString keyId;
    QString keySecret;
};

class ApiEndpoint {
public:
    // The current address; the configured gateway base until a discovery has set one.
    static ApiEndpointValue current();
    static void set(ApiEndpointValue value);
    // Back to the configured gateway base (tests, and a new installation settings file).
    static void reset();
};

} // namespace kivo
